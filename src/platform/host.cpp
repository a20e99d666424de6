// The platform under the program: the terminal, signals, files and the shell
// command, each behind an interface that tests and fuzz targets replace.
#include "platform/host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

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

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      // A FIFO whose reader has stopped reading keeps the write waiting:
      // Ctrl-C gives it up.
      if (errno == EINTR && !interrupt_pending()) continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Writes in place, or, given a temporary, into it until commit renames it over
// the target.
class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string target, std::string temporary,
                  std::unique_ptr<EndingSignalsHeld> held)
      : fd_(fd),
        target_(std::move(target)),
        temporary_(std::move(temporary)),
        held_(std::move(held)) {
    buffer_.reserve(kBufferSize);
  }
  ~PosixOutputFile() override {
    if (fd_ >= 0) {
      if (temporary_.empty()) flush();
      ::close(fd_);
      if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  bool write(std::string_view text) override {
    if (buffer_.size() + text.size() > kBufferSize && !flush()) return false;
    if (text.size() >= kBufferSize) {
      ok_ = ok_ && write_all(fd_, text.data(), text.size());
      return ok_;
    }
    buffer_.insert(buffer_.end(), text.begin(), text.end());
    return ok_;
  }

  bool flush() override {
    if (!buffer_.empty()) {
      ok_ = ok_ && write_all(fd_, buffer_.data(), buffer_.size());
      buffer_.clear();
    }
    return ok_;
  }

  bool commit() override {
    if (fd_ < 0) return false;
    bool ok = flush();
    if (!temporary_.empty()) {
      // The new file must be on disk before it replaces the old one.
      ok = ok && ::fsync(fd_) == 0;
      ok = (::close(fd_) == 0) && ok;
      fd_ = -1;
      ok = ok && ::rename(temporary_.c_str(), target_.c_str()) == 0;
      if (!ok) ::unlink(temporary_.c_str());
      if (held_) held_->release();
      return ok;
    }
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    return ok;
  }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  int fd_;
  std::string target_;
  std::string temporary_;
  // Let go only once the temporary is renamed or removed.
  std::unique_ptr<EndingSignalsHeld> held_;
  std::vector<char> buffer_;
  bool ok_ = true;
};

// A name with a NUL in it names no file: the system would read it only up to
// the NUL, and open or replace some other file.
bool usable_name(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos;
}

mode_t creation_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A FIFO waits for the other side while it is opened; Ctrl-C ends the wait,
// nothing else does.
int open_waiting(const std::string& name, int flags) {
  for (;;) {
    int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EINTR) return fd;
    check_interrupt();
  }
}

// Up to and including the last '/'; empty for a name in the current folder.
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a name leads to through symbolic links, which a save leaves
// in place; empty when the links go round in circles.
std::string followed_links(const std::string& name) {
  constexpr int kMostLinks = 40;
  std::string path = name;
  for (int i = 0; i < kMostLinks; ++i) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char text[PATH_MAX];
    ssize_t size = ::readlink(path.c_str(), text, sizeof text);
    if (size <= 0 || static_cast<std::size_t>(size) == sizeof text) return {};
    std::string target(text, static_cast<std::size_t>(size));
    path = target.front() == '/' ? target : folder_of(path) + target;
  }
  return {};
}

// A short name of fixed length beside the target, so that any name the file
// system takes can be saved.
std::unique_ptr<OutputFile> create_replacement(const std::string& target, const struct stat* old,
                                               mode_t new_file_mode) {
  auto held = std::make_unique<EndingSignalsHeld>();
  std::string temporary = folder_of(target) + ".qnet-XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (old != nullptr) {
    // Owner and group first: changing them may clear the set-id bits.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
      int ignored = ::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
      (void)ignored;
    }
    ::fchmod(fd, old->st_mode & 07777);
  } else {
    ::fchmod(fd, new_file_mode);
  }
  return std::make_unique<PosixOutputFile>(fd, target, temporary, std::move(held));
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
  if (!usable_name(name)) return nullptr;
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
  if (!usable_name(name)) return nullptr;
  if (!replace_safely) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixOutputFile>(fd, name, std::string(), nullptr);
  }
  return create_replacing(name, creation_mode());
}

std::unique_ptr<OutputFile> PosixHost::create_private_output(const std::string& name) {
  if (!usable_name(name)) return nullptr;
  return create_replacing(name, creation_mode() & (S_IRUSR | S_IWUSR));
}

std::unique_ptr<OutputFile> PosixHost::create_replacing(const std::string& name,
                                                        mode_t new_file_mode) {
  const std::string target = followed_links(name);
  if (target.empty()) return nullptr;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return create_replacement(target, nullptr, new_file_mode);
  if (S_ISDIR(info.st_mode)) return nullptr;
  // A file that may not be written is refused, exactly as opening it would be;
  // a FIFO or a device takes the text in place, as from any program.
  int fd = open_waiting(target, O_WRONLY);
  if (fd < 0) return nullptr;
  if (!S_ISREG(info.st_mode)) return std::make_unique<PosixOutputFile>(fd, target, "", nullptr);
  ::close(fd);
  return create_replacement(target, &info, new_file_mode);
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
