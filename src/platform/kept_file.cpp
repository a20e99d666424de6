// Files kept from one session to the next: read without waiting, and saved
// under a lock on the file itself, merged with what others saved meanwhile.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A regular file's whole text from an open descriptor; false on a read error.
bool read_descriptor(int fd, std::string& text) {
  char buffer[1 << 14];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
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

}  // namespace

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
  if (!usable_name(name)) return std::nullopt;
  Descriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  if (!read_descriptor(fd.get(), text)) return std::nullopt;
  return text;
}

// The lock is taken on the file that the name leads to, created (empty and
// private) when there is none, so that the first save has something to lock
// too. A save renames a new file in over the locked one: a session that got
// the lock on a file the name no longer leads to tries again.
std::string PosixHost::save_kept_file(const std::string& name, const KeptFileUpdate& update) {
  if (!usable_name(name)) return std::strerror(ENOENT);
  for (;;) {
    errno = 0;
    Descriptor fd(::open(name.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                         S_IRUSR | S_IWUSR));
    if (fd.get() < 0) return std::strerror(errno);
    struct stat locked {};
    if (::fstat(fd.get(), &locked) != 0) return std::strerror(errno);
    if (!S_ISREG(locked.st_mode)) {
      // Closed first: held open for reading, it would be the FIFO's reader.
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
