// Ctrl-C and the ways the program can be ended from outside.
#pragma once

#include <signal.h>

namespace qnet {

// Thrown where a pending Ctrl-C is noticed; the command loop catches it.
struct Interrupted {};

// Installs the SIGINT recorder and the handlers that restore the terminal on
// SIGTERM, SIGHUP and crash signals before the program dies. SIGXFSZ is
// ignored: a file-size limit is a failed write, like a full disk.
void install_signal_handlers();

bool interrupt_pending();
void clear_interrupt();
// Throws Interrupted when Ctrl-C has been pressed since the last clear.
void check_interrupt();

// Ends the program as Ctrl-C ends a program that does not catch it.
[[noreturn]] void end_by_interrupt();

// Used by tests to simulate a Ctrl-C at a chosen moment.
void raise_interrupt_for_test();

// While one lives, the signals that end the program from outside (SIGTERM,
// SIGHUP, SIGQUIT, SIGXFSZ) wait: a file being replaced is either still the
// old one or already the new one when they strike. Ctrl-C still comes through.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld() { release(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  // Lets them through now; a signal that came meanwhile strikes at once.
  void release();

 private:
  sigset_t previous_;
  bool holding_ = true;
};

// For a child that runs another program: the signals this program ignores
// get their usual meaning again, as ignoring survives exec.
void restore_ignored_signals();
// And back, once the child has ended.
void ignore_signals_again();

}  // namespace qnet
