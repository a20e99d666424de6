#include "platform/signals.h"

#include <signal.h>

#include <csignal>

#include "platform/terminal.h"

namespace qnet {
namespace {

// Written by the SIGINT handler, read by the loops that notice Ctrl-C.
volatile std::sig_atomic_t interrupt_flag = 0;

extern "C" void on_sigint(int) {
  interrupt_flag = 1;
}

extern "C" void on_fatal_signal(int sig) {
  restore_terminal_from_signal();
  // The handler was installed with SA_RESETHAND, so this re-raise kills.
  raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
  // No SA_RESTART: a blocking read must return EINTR so the reader sees Ctrl-C.
  install(SIGINT, on_sigint, 0);
  for (int sig : {SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    install(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  }
}

bool interrupt_pending() {
  return interrupt_flag != 0;
}

void clear_interrupt() {
  interrupt_flag = 0;
}

void check_interrupt() {
  if (interrupt_flag != 0) throw Interrupted{};
}

void raise_interrupt_for_test() {
  interrupt_flag = 1;
}

}  // namespace qnet
