// The platform under the program: the terminal, signals, files and the shell
// command, each behind an interface that tests and fuzz targets replace.
#include "platform/host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/signals.h"
#include "platform/terminal.h"

namespace qnet {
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
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(int fd, std::string target, std::string temporary)
      : fd_(fd), target_(std::move(target)), temporary_(std::move(temporary)) {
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

}  // namespace

std::unique_ptr<InputFile> PosixHost::open_input(const std::string& name) {
  if (!usable_name(name)) return nullptr;
  int fd = -1;
  for (;;) {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
    // Opening a FIFO waits for its writer; Ctrl-C ends the wait, nothing else.
    check_interrupt();
  }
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
    return std::make_unique<PosixOutputFile>(fd, name, std::string());
  }
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
  std::string temporary = name + ".XXXXXX";
  std::vector<char> pattern(temporary.begin(), temporary.end());
  pattern.push_back('\0');
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  ::fchmod(fd, creation_mode());
  return std::make_unique<PosixOutputFile>(fd, name, std::string(pattern.data()));
}

void PosixHost::run_shell(const std::string& command) {
  // Its result is not examined: what the command does is its own affair.
  int ignored = std::system(command.c_str());
  (void)ignored;
}

}  // namespace qnet
