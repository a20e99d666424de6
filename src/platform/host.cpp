// The platform under the program: the terminal, signals, files and the shell
// command, each behind an interface that tests and fuzz targets replace.
#include "platform/host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/file_writer.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace qnet {

std::size_t TextInput::read(char* buffer, std::size_t size) {
  const std::size_t count = std::min(size, text_.size());
  text_.copy(buffer, count);
  text_.remove_prefix(count);
  return count;
}
namespace {

class PosixInputFile final : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      // A command file may be a pipe that waits for its writer: a Ctrl-C that
      // comes just before a blocking read must not be lost.
      wait_readable(fd_);
      ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
      check_interrupt();
    }
  }

 private:
  int fd_;
};

// The shared writer behind the interface that tests replace. While a file is
// being replaced, the signals that end the program wait (see
// EndingSignalsHeld), so that it is the old or the new file when they strike.
class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(std::unique_ptr<EndingSignalsHeld> held, std::unique_ptr<FileWriter> file)
      : held_(std::move(held)), file_(std::move(file)) {}

  bool write(std::string_view text) override { return file_->write(text); }
  bool flush() override { return file_->flush(); }
  bool commit() override {
    bool ok = file_->commit();
    if (held_) held_->release();
    return ok;
  }

 private:
  // Let go only once the temporary is renamed or removed: declared first, so
  // destroyed after the file.
  std::unique_ptr<EndingSignalsHeld> held_;
  std::unique_ptr<FileWriter> file_;
};

std::unique_ptr<OutputFile> replacing(const std::string& name, bool private_to_owner) {
  std::string error;
  std::unique_ptr<FileWriter> file = FileWriter::open(name, error, private_to_owner);
  if (!file) return nullptr;
  // A FIFO may keep its writer waiting: the signals must come through then.
  std::unique_ptr<EndingSignalsHeld> held;
  if (!file->in_place()) held = std::make_unique<EndingSignalsHeld>();
  return std::make_unique<PosixOutputFile>(std::move(held), std::move(file));
}

}  // namespace

void open_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Inherited by shell commands too, as standard descriptors are.
    int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

std::unique_ptr<InputFile> PosixHost::open_input(const std::string& name) {
  // A name with a NUL in it names no file: the system would read it only up
  // to the NUL, and open some other file.
  if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
  int fd = open_waiting(name, O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixInputFile>(fd);
}

std::unique_ptr<OutputFile> PosixHost::create_output(const std::string& name, bool replace_safely) {
  if (replace_safely) return replacing(name, false);
  std::string error;
  std::unique_ptr<FileWriter> file = FileWriter::open_in_place(name, error);
  if (!file) return nullptr;
  return std::make_unique<PosixOutputFile>(nullptr, std::move(file));
}

std::unique_ptr<OutputFile> PosixHost::create_private_output(const std::string& name) {
  return replacing(name, true);
}

void PosixHost::run_shell(const std::string& command) {
  // Standard input that is no terminal holds the rest of the session: the
  // command reads /dev/null instead, so it cannot swallow the commands.
  int session = -1;
  if (::isatty(STDIN_FILENO) != 1 && (session = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) >= 0) {
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::close(null);
    }
  }
  // The command gets the signals as a program started from the shell would.
  restore_ignored_signals();
  // Its result is not examined: what the command does is its own affair.
  int ignored = std::system(command.c_str());
  (void)ignored;
  ignore_signals_again();
  if (session >= 0) {
    ::dup2(session, STDIN_FILENO);
    ::close(session);
  }
}

}  // namespace qnet
