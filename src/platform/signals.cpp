#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>

#include "platform/terminal.h"

namespace qnet {
namespace {

// Written by the SIGINT handler, read by the evaluation threads too.
std::atomic<bool> interrupt_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_sigint(int) {
  interrupt_flag.store(true, std::memory_order_relaxed);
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
  return interrupt_flag.load(std::memory_order_relaxed);
}

void clear_interrupt() {
  interrupt_flag.store(false, std::memory_order_relaxed);
}

void check_interrupt() {
  if (interrupt_pending()) throw Interrupted{};
}

void raise_interrupt_for_test() {
  interrupt_flag.store(true, std::memory_order_relaxed);
}

}  // namespace qnet
