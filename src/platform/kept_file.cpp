// Files kept from one session to the next: read without waiting, and saved
// under a lock on the file itself, merged with what others saved meanwhile.
// A command file's first bytes are looked at the same way.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/host.h"
#include "platform/signals.h"

namespace qnet {
namespace {

std::string read_whole(InputFile& file) {
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = file.read(buffer, sizeof buffer)) > 0;)
    text.append(buffer, got);
  return text;
}

// A regular file's text from an open descriptor, up to most bytes; false on
// a read error.
bool read_descriptor(int fd, std::string& text, std::size_t most = SIZE_MAX) {
  char buffer[1 << 14];
  while (text.size() < most) {
    ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, most - text.size()));
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool usable_name(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string write_text(Host& host, const std::string& name, const std::string& text) {
  errno = 0;
  std::unique_ptr<OutputFile> file = host.create_private_output(name);
  if (!file) return std::strerror(errno != 0 ? errno : EACCES);
  if (!file->write(text) || !file->commit()) {
    int error = errno;
    check_interrupt();
    return std::strerror(error != 0 ? error : EIO);
  }
  return "";
}

// The name's file opened for reading when it is a regular file, else -1.
// Looked at before it is opened: opening a FIFO, even for a moment, would let
// a writer that waits for its reader go on, and lose what it wrote.
int open_regular(const std::string& name) {
  struct stat before {};
  if (!usable_name(name) || ::stat(name.c_str(), &before) != 0 || !S_ISREG(before.st_mode))
    return -1;
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Only the real file system is looked at: elsewhere opening may wait.
std::string Host::read_start(const std::string&, std::size_t) {
  return {};
}

std::optional<std::string> Host::read_kept_file(const std::string& name) {
  std::unique_ptr<InputFile> file = open_input(name);
  if (!file) return std::nullopt;
  return read_whole(*file);
}

std::string Host::save_kept_file(const std::string& name, const KeptFileUpdate& update) {
  std::string present;
  if (std::optional<std::string> text = read_kept_file(name)) present = std::move(*text);
  std::unique_ptr<OutputFile> file = create_private_output(name);
  if (!file) return "cannot be created";
  if (!file->write(update(present)) || !file->commit()) return "cannot be written";
  return "";
}

std::optional<std::string> PosixHost::read_kept_file(const std::string& name) {
  Descriptor fd(open_regular(name));
  std::string text;
  if (fd.get() < 0 || !read_descriptor(fd.get(), text)) return std::nullopt;
  return text;
}

std::string PosixHost::read_start(const std::string& name, std::size_t size) {
  Descriptor fd(open_regular(name));
  std::string text;
  if (fd.get() >= 0) read_descriptor(fd.get(), text, size);
  return text;
}

// The lock is taken on the file that the name leads to, created (empty and
// private) when there is none, so that the first save has something to lock
// too. A save renames a new file in over the locked one: a session that got
// the lock on a file the name no longer leads to tries again.
std::string PosixHost::save_kept_file(const std::string& name, const KeptFileUpdate& update) {
  if (!usable_name(name)) return std::strerror(ENOENT);
  for (;;) {
    // A FIFO or a device is never opened for reading, as open_regular says.
    struct stat before {};
    if (::stat(name.c_str(), &before) == 0 && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode))
      return write_text(*this, name, update(""));
    errno = 0;
    Descriptor fd(::open(name.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                         S_IRUSR | S_IWUSR));
    if (fd.get() < 0) return std::strerror(errno);
    struct stat locked {};
    if (::fstat(fd.get(), &locked) != 0) return std::strerror(errno);
    if (!S_ISREG(locked.st_mode)) {
      fd.close();
      return write_text(*this, name, update(""));
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return std::strerror(errno);
      check_interrupt();
    }
    struct stat now {};
    if (::stat(name.c_str(), &now) != 0 || now.st_dev != locked.st_dev ||
        now.st_ino != locked.st_ino)
      continue;
    std::string present;
    if (!read_descriptor(fd.get(), present)) return std::strerror(errno);
    // The lock is let go only after the new file has taken the name.
    return write_text(*this, name, update(present));
  }
}

}  // namespace qnet
