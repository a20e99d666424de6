#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "platform/keys.h"
#include "platform/signals.h"

namespace qnet {
namespace {

// Set once at start-up and read by the signal handlers, which must restore the
// terminal without any object at hand, on whichever thread a fault strikes:
// the settings found at start, and the program's own, which a continued
// program takes again.
struct termios saved_settings;
struct termios raw_settings;
std::atomic<bool> raw_mode_on{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void enter_raw_mode() {
  struct termios& raw = raw_settings;
  raw = saved_settings;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  // ISIG stays on: Ctrl-C must still raise SIGINT.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // Ctrl-Z and Ctrl-\ are keys of the reader, not signals.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) raw_mode_on = true;
}

}  // namespace

void restore_terminal_from_signal() {
  if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
}

void resume_terminal_from_signal() {
  if (raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
}

void wait_readable(int fd) {
  for (;;) {
    check_interrupt();
    struct pollfd wanted {};
    wanted.fd = fd;
    wanted.events = POLLIN;
    // A bounded wait closes the gap between the check above and a Ctrl-C
    // that arrives just before poll starts.
    int ready = poll(&wanted, 1, 200);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) return;  // let the read report it
  }
}

PosixTerminal::PosixTerminal(bool reads_keys)
    : input_is_terminal_(reads_keys && isatty(STDIN_FILENO) == 1),
      output_is_terminal_(isatty(STDOUT_FILENO) == 1) {
  if (input_is_terminal_ && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
    if (saved_settings.c_cc[VERASE] != _POSIX_VDISABLE) erase_key_ = saved_settings.c_cc[VERASE];
    enter_raw_mode();
  }
}

PosixTerminal::~PosixTerminal() {
  restore();
}

void PosixTerminal::restore() {
  if (raw_mode_on) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_settings);
    raw_mode_on = false;
  }
}

void PosixTerminal::suspend() {
  restore();
}

void PosixTerminal::resume() {
  if (input_is_terminal_) enter_raw_mode();
}

int PosixTerminal::read_key() {
  for (;;) {
    wait_readable(STDIN_FILENO);
    unsigned char key = 0;
    ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got == 1) {
      // The terminal's erase key (often DEL) is the reader's Backspace.
      if (key == erase_key_) return key::kBackspace;
      return key;
    }
    if (got == 0) return -1;
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

bool PosixTerminal::key_waiting() {
  if (!input_is_terminal_) return false;
  struct pollfd wanted {};
  wanted.fd = STDIN_FILENO;
  wanted.events = POLLIN;
  return poll(&wanted, 1, 0) > 0 && (wanted.revents & POLLIN) != 0;
}

long PosixTerminal::read_input(char* buffer, std::size_t size) {
  for (;;) {
    wait_readable(STDIN_FILENO);
    ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR && errno != EAGAIN) return 0;
  }
}

std::size_t PosixTerminal::columns() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void PosixTerminal::write(std::string_view text) {
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      column_ = 0;
    } else if (c == '\b') {
      if (column_ > 0) --column_;
    } else {
      ++column_;
    }
  }
  while (!text.empty()) {
    ssize_t done = ::write(STDOUT_FILENO, text.data(), text.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      // The session goes on (its saves still matter); its end reports this.
      if (output_error_ == 0) output_error_ = errno;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

void PosixTerminal::start_fresh_line() {
  if (output_is_terminal_ && column_ != 0) write("\n");
}

}  // namespace qnet
