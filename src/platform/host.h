// Every file the program opens and the shell escape go through Host, so that a
// test or a fuzz target can run the interpreter with files kept in memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qnet {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to size bytes; 0 at the end of the file (a read error counts as the end).
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// Text already in memory, read as a file.
class TextInput final : public InputFile {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override;

 private:
  std::string_view text_;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool write(std::string_view text) = 0;
  virtual bool flush() = 0;
  // Finishes the file. A replacing output takes the target's name only here;
  // one destroyed without commit leaves the target as it was.
  virtual bool commit() = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // Null when the file cannot be opened for reading.
  virtual std::unique_ptr<InputFile> open_input(const std::string& name) = 0;
  // Null when the file cannot be created, or may not be written. With
  // replace_safely it is written as platform/file_writer.h says: the text goes to a temporary file
  // beside the target (the file its symbolic links lead to) until commit, and the new file keeps
  // the old one's mode and owner; a FIFO or a device is written in place.
  virtual std::unique_ptr<OutputFile> create_output(const std::string& name,
                                                    bool replace_safely) = 0;
  // A safe replacement whose file, when it is new, only its owner may read:
  // the lines typed at the keyboard may hold what others should not see.
  virtual std::unique_ptr<OutputFile> create_private_output(const std::string& name) {
    return create_output(name, true);
  }
  virtual void run_shell(const std::string& command) = 0;

  // A file kept between sessions, such as the typed lines: its text when it
  // is a regular file, read without waiting as a FIFO would make one wait.
  virtual std::optional<std::string> read_kept_file(const std::string& name);
  // Up to size bytes from the start of a regular file, read so too; empty
  // for anything else. For a look at a file that is read later.
  virtual std::string read_start(const std::string& name, std::size_t size);
  // Replaces a kept file (privately, when new) with what update makes of the
  // text it holds at that moment, under an advisory lock that the saves of
  // other sessions wait for, so that none loses another's text. A FIFO or a
  // device takes update("") in place. Empty on success, else the reason.
  // Throws Interrupted when Ctrl-C ends a wait: the file is then as it was.
  using KeptFileUpdate = std::function<std::string(std::string_view present)>;
  virtual std::string save_kept_file(const std::string& name, const KeptFileUpdate& update);
};

// Opens each of the standard descriptors 0, 1 and 2 that is closed on
// /dev/null. Called first of all: otherwise the first files opened (the copy
// file, a save's temporary) would become standard output or error.
void open_closed_standard_descriptors();

// The real file system and std::system.
class PosixHost final : public Host {
 public:
  std::unique_ptr<InputFile> open_input(const std::string& name) override;
  std::unique_ptr<OutputFile> create_output(const std::string& name, bool replace_safely) override;
  std::unique_ptr<OutputFile> create_private_output(const std::string& name) override;
  void run_shell(const std::string& command) override;
  std::optional<std::string> read_kept_file(const std::string& name) override;
  std::string read_start(const std::string& name, std::size_t size) override;
  std::string save_kept_file(const std::string& name, const KeptFileUpdate& update) override;
};

}  // namespace qnet
