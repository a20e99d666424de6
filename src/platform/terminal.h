// The console as the program sees it: keys, a waiting-key test, and the screen.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/keys.h"

namespace qnet {

// Thrown when the keyboard's input has ended; the program then ends as after q.
struct EndOfInput {};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Standard input is a terminal: keys come one at a time, without echo.
  virtual bool reads_keys() const = 0;
  // Both standard input and output are terminals, so "More?" can be asked.
  virtual bool can_page() const = 0;
  // Blocks for one key; -1 when the input has ended. Throws Interrupted.
  virtual int read_key() = 0;
  // Never blocks; a standard input that is no terminal is never polled.
  virtual bool key_waiting() = 0;
  // For a standard input that is no terminal: up to size bytes, 0 at its end.
  // Throws Interrupted.
  virtual long read_input(char* buffer, std::size_t size) = 0;
  virtual void write(std::string_view text) = 0;
  // The screen's width, for a typed line that runs over several rows.
  virtual std::size_t columns() { return 80; }
  // Around a shell command, so that the command gets the terminal as it was.
  virtual void suspend() {}
  virtual void resume() {}
  // On a screen that is a terminal: a line feed unless the cursor stands at
  // the start of a line.
  virtual void start_fresh_line() {}
};

// The real console on file descriptors 0 and 1.
class PosixTerminal final : public Terminal {
 public:
  // Without reads_keys standard input is taken as no terminal, even when it
  // is one, and its modes are left alone.
  explicit PosixTerminal(bool reads_keys = true);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool reads_keys() const override { return input_is_terminal_; }
  bool can_page() const override { return input_is_terminal_ && output_is_terminal_; }
  int read_key() override;
  bool key_waiting() override;
  long read_input(char* buffer, std::size_t size) override;
  void write(std::string_view text) override;
  std::size_t columns() override;
  void suspend() override;
  void resume() override;
  void start_fresh_line() override;

  // Puts the terminal back as it was at start; safe to call more than once.
  void restore();
  // The error of the first write to the screen that failed (a full disk, say,
  // under a redirection); 0 when none did.
  int output_error() const { return output_error_; }

 private:
  bool input_is_terminal_;
  bool output_is_terminal_;
  // Where the cursor stands, as far as the program's own output tells.
  int column_ = 0;
  unsigned char erase_key_ = key::kBackspace;
  int output_error_ = 0;
};

// Async-signal-safe: used by the fatal-signal handlers, and before a stop.
void restore_terminal_from_signal();
// Async-signal-safe: after a stop, puts the terminal back in the program's
// mode if the program had it so.
void resume_terminal_from_signal();

// Blocks until fd is readable; throws Interrupted if Ctrl-C comes first.
void wait_readable(int fd);

}  // namespace qnet
