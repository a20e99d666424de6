// How every program of qnet writes a file, so that no save ever loses the old
// file or leaves a torn one:
// - a symbolic link is followed and stays; the file it leads to is replaced;
// - a FIFO or a device is written in place, as from any program;
// - a regular file is written to a temporary beside it (a short name of fixed
//   length), flushed to disk, and renamed over it only when complete; the new
//   file keeps the old one's mode, owner and group;
// - the temporary is removed on every failure, when the writer is dropped
//   without a commit, and by the signals that end a program from outside.
//
// A companion program calls install_writer_signal_handlers() first (or,
// where Ctrl-C must stay an interrupt that the program notices, qnet's own
// install_signal_handlers(), whose handlers of the ending signals remove the
// temporaries too), then writes a file in one of two ways:
//
//   if (std::string why = write_whole_file(name, text); !why.empty())
//     complain(name + ": cannot write (" + why + ")");
//
// or, streamed:
//
//   std::string why;
//   auto file = FileWriter::open(name, why);
//   if (!file) ...;                   // why: "Permission denied", say
//   file->write(part) ...;            // false once anything has failed
//   if (!file->commit()) ...;         // file->error() says why
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qnet {

// SIGTERM, SIGHUP, SIGINT, SIGQUIT and SIGPIPE remove every temporary still
// pending and then end the program as the signal would have ended it (a
// signal ignored at start, as under nohup, stays ignored). SIGXFSZ is
// ignored: a file-size limit becomes a failed write, "File too large".
void install_writer_signal_handlers();

// Removes every pending temporary. Safe in a signal handler.
void remove_pending_temporaries();

// Opens name; a FIFO waits for its reader, and Ctrl-C (an interrupt noticed by
// qnet) ends the wait. -1 with errno set on failure.
int open_waiting(const std::string& name, int flags);

class FileWriter {
 public:
  // Null when the file cannot be written, with error saying why in the
  // system's words. A new file gets the mode 0666 less the umask, or, with
  // private_to_owner, only its owner's read and write bits of that.
  static std::unique_ptr<FileWriter> open(const std::string& name, std::string& error,
                                          bool private_to_owner = false);
  // Writes straight into name, created or emptied, with no temporary: for a
  // file that a crash may leave half written (the copy file of a session).
  static std::unique_ptr<FileWriter> open_in_place(const std::string& name, std::string& error);

  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Each false once anything has failed.
  bool write(std::string_view text);
  bool flush();
  // The text is on disk and the descriptor closed; the target is unchanged
  // until put_in_place. For writing a set of files that land together.
  bool finish();
  // Renames the finished temporary over the target (nothing to do in place).
  bool put_in_place();
  // finish, then put_in_place.
  bool commit();

  // The first failure in the system's words ("No space left on device").
  std::string error() const;
  // The file that is written: the name with its symbolic links followed.
  const std::string& target() const { return target_; }
  // A FIFO or a device, or a file opened in place: no temporary.
  bool in_place() const { return temporary_ == nullptr; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  struct Temporary;
  FileWriter(int fd, std::string target, std::unique_ptr<Temporary> temporary);
  void fail(int error);

  int fd_;
  std::string target_;
  std::unique_ptr<Temporary> temporary_;  // null when written in place
  std::vector<char> buffer_;
  int error_ = 0;
  bool finished_ = false;
};

// Writes the whole text as FileWriter does: "" when it is in place, else why.
std::string write_whole_file(const std::string& name, std::string_view text);

}  // namespace qnet
