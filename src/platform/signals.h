// Ctrl-C and the ways the program can be ended from outside.
#pragma once

namespace qnet {

// Thrown where a pending Ctrl-C is noticed; the command loop catches it.
struct Interrupted {};

// Installs the SIGINT recorder and the handlers that restore the terminal on
// SIGTERM, SIGHUP and crash signals before the program dies.
void install_signal_handlers();

bool interrupt_pending();
void clear_interrupt();
// Throws Interrupted when Ctrl-C has been pressed since the last clear.
void check_interrupt();

// Ends the program as Ctrl-C ends a program that does not catch it.
[[noreturn]] void end_by_interrupt();

// Used by tests to simulate a Ctrl-C at a chosen moment.
void raise_interrupt_for_test();

}  // namespace qnet
