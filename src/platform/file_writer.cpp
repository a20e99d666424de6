#include "platform/file_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/signals.h"

namespace qnet {
namespace {

// The temporaries that exist now, for the handlers of the signals that end
// the program. A slot holds a path owned by its writer; whoever takes it out
// (the writer when it is done, or a handler) owns it from then on.
constexpr int kMostPending = 64;
std::atomic<char*> pending_temporaries[kMostPending];
static_assert(std::atomic<char*>::is_always_lock_free);

int register_temporary(char* path) {
  for (int slot = 0; slot < kMostPending; ++slot) {
    char* empty = nullptr;
    if (pending_temporaries[slot].compare_exchange_strong(empty, path)) return slot;
  }
  return -1;
}

// False when a handler has taken the path, and may be using it still.
bool unregister_temporary(int slot, char* path) {
  return pending_temporaries[slot].compare_exchange_strong(path, nullptr);
}

extern "C" void on_ending_signal(int sig) {
  remove_pending_temporaries();
  // Installed with SA_RESETHAND and SA_NODEFER: this re-raise ends the program.
  raise(sig);
}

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

// Up to and including the last '/'; empty for a name in the current folder.
std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file that a name leads to through symbolic links, which a save leaves
// in place; empty (errno ELOOP) when the links go round in circles.
std::string followed_links(const std::string& name) {
  constexpr int kMostLinks = 40;
  std::string path = name;
  for (int i = 0; i < kMostLinks; ++i) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char text[PATH_MAX];
    ssize_t size = ::readlink(path.c_str(), text, sizeof text);
    if (size <= 0 || static_cast<std::size_t>(size) == sizeof text) break;
    std::string target(text, static_cast<std::size_t>(size));
    path = target.front() == '/' ? target : folder_of(path) + target;
  }
  errno = ELOOP;
  return {};
}

std::string system_words(int error) {
  return std::strerror(error);
}

}  // namespace

void remove_pending_temporaries() {
  for (std::atomic<char*>& slot : pending_temporaries) {
    if (char* path = slot.exchange(nullptr)) ::unlink(path);
  }
}

void install_writer_signal_handlers() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

int open_waiting(const std::string& name, int flags) {
  for (;;) {
    int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    check_interrupt();
  }
}

// A temporary's name, known to the signal handlers from before it exists
// until it is renamed or removed.
struct FileWriter::Temporary {
  std::unique_ptr<char[]> path;
  int slot = -1;

  // Null when every slot is taken.
  static std::unique_ptr<Temporary> beside(const std::string& target) {
    auto temporary = std::make_unique<Temporary>();
    const std::string name = folder_of(target) + ".qnet-XXXXXX";
    temporary->path = std::make_unique<char[]>(name.size() + 1);
    std::memcpy(temporary->path.get(), name.c_str(), name.size() + 1);
    temporary->slot = register_temporary(temporary->path.get());
    if (temporary->slot < 0) return nullptr;
    return temporary;
  }
  // After the rename or the removal.
  void forget() {
    if (slot < 0) return;
    // Taken by a handler that is ending the program: it may still read it.
    if (!unregister_temporary(slot, path.get())) (void)path.release();
    slot = -1;
  }
  ~Temporary() { forget(); }
};

std::unique_ptr<FileWriter> FileWriter::open(const std::string& name, std::string& error,
                                             bool private_to_owner) {
  auto refuse = [&](int number) {
    error = system_words(number);
    return nullptr;
  };
  if (!usable_name(name)) return refuse(ENOENT);
  struct stat old {};
  const bool exists = ::stat(name.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return refuse(EISDIR);
  auto in_place = [&](int flags) -> std::unique_ptr<FileWriter> {
    int fd = open_waiting(name, O_WRONLY | flags);
    if (fd < 0) return refuse(errno);
    return std::unique_ptr<FileWriter>(new FileWriter(fd, name, nullptr));
  };
  // A FIFO or a device takes the text in place, as from any program; so does
  // /dev/stdout, whose link the system alone can follow.
  if (exists && !S_ISREG(old.st_mode)) return in_place(0);
  const std::string target = followed_links(name);
  if (target.empty()) return refuse(errno);
  if (exists) {
    struct stat found {};
    // Links the system follows otherwise than their text says (a descriptor's
    // link to a removed file): only the file itself can be written.
    if (::stat(target.c_str(), &found) != 0 || found.st_dev != old.st_dev ||
        found.st_ino != old.st_ino) {
      return in_place(O_TRUNC);
    }
    // A file that may not be written is refused, exactly as opening it would be.
    int fd = open_waiting(target, O_WRONLY);
    if (fd < 0) return refuse(errno);
    ::close(fd);
  }
  std::unique_ptr<Temporary> temporary = Temporary::beside(target);
  if (!temporary) return refuse(EMFILE);
  int fd = ::mkostemp(temporary->path.get(), O_CLOEXEC);
  if (fd < 0) return refuse(errno);
  if (exists) {
    // Owner and group first: changing them may clear the set-id bits.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      (void)ignored;
    }
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    mode_t mode = creation_mode();
    ::fchmod(fd, private_to_owner ? mode & (S_IRUSR | S_IWUSR) : mode);
  }
  return std::unique_ptr<FileWriter>(new FileWriter(fd, target, std::move(temporary)));
}

std::unique_ptr<FileWriter> FileWriter::open_in_place(const std::string& name, std::string& error) {
  int fd = usable_name(name) ? open_waiting(name, O_WRONLY | O_CREAT | O_TRUNC) : -1;
  if (fd < 0) {
    error = system_words(usable_name(name) ? errno : ENOENT);
    return nullptr;
  }
  return std::unique_ptr<FileWriter>(new FileWriter(fd, name, nullptr));
}

FileWriter::FileWriter(int fd, std::string target, std::unique_ptr<Temporary> temporary)
    : fd_(fd), target_(std::move(target)), temporary_(std::move(temporary)) {
  buffer_.reserve(kBufferSize);
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) {
    if (!temporary_) flush();
    ::close(fd_);
  }
  if (temporary_ && temporary_->slot >= 0) ::unlink(temporary_->path.get());
}

void FileWriter::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool FileWriter::write(std::string_view text) {
  if (error_ != 0 || finished_) return false;
  if (buffer_.size() + text.size() > kBufferSize && !flush()) return false;
  if (text.size() >= kBufferSize) {
    if (!write_all(fd_, text.data(), text.size())) fail(errno);
    return error_ == 0;
  }
  buffer_.insert(buffer_.end(), text.begin(), text.end());
  return true;
}

bool FileWriter::flush() {
  if (error_ == 0 && fd_ >= 0 && !buffer_.empty() &&
      !write_all(fd_, buffer_.data(), buffer_.size())) {
    fail(errno);
  }
  buffer_.clear();
  return error_ == 0;
}

bool FileWriter::finish() {
  if (finished_) return error_ == 0;
  flush();
  // The new file must be on disk before it replaces the old one.
  if (error_ == 0 && temporary_ && ::fsync(fd_) != 0) fail(errno);
  if (::close(fd_) != 0) fail(errno);
  fd_ = -1;
  finished_ = true;
  if (error_ != 0 && temporary_) {
    ::unlink(temporary_->path.get());
    temporary_->forget();
  }
  return error_ == 0;
}

bool FileWriter::put_in_place() {
  if (!finished_ || error_ != 0) return false;
  if (!temporary_ || temporary_->slot < 0) return true;
  if (::rename(temporary_->path.get(), target_.c_str()) != 0) {
    fail(errno);
    ::unlink(temporary_->path.get());
  }
  temporary_->forget();
  return error_ == 0;
}

bool FileWriter::commit() {
  return finish() && put_in_place();
}

std::string FileWriter::error() const {
  return error_ == 0 ? std::string() : system_words(error_);
}

std::string write_whole_file(const std::string& name, std::string_view text) {
  std::string error;
  std::unique_ptr<FileWriter> file = FileWriter::open(name, error);
  if (!file) return error;
  if (file->write(text) && file->commit()) return {};
  return file->error();
}

}  // namespace qnet
