#include "platform/signals.h"

#include <errno.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/file_writer.h"
#include "platform/terminal.h"

namespace qnet {
namespace {

// Written by the SIGINT handler, read by the loops that notice Ctrl-C and by
// the evaluation threads.
std::atomic<bool> interrupt_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_sigint(int) {
  interrupt_flag.store(true, std::memory_order_relaxed);
}

extern "C" void on_fatal_signal(int sig) {
  restore_terminal_from_signal();
  remove_pending_temporaries();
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

extern "C" void on_continue(int) {
  int saved_errno = errno;
  resume_terminal_from_signal();
  errno = saved_errno;
}

// SIGTSTP: the terminal goes back as it was found, then the program stops as
// the default action would stop it. A process group that no job-control
// shell watches is not stopped by the system, and goes on at once.
extern "C" void on_stop(int sig) {
  int saved_errno = errno;
  restore_terminal_from_signal();
  install(sig, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(sig);
  // Continued: SIGCONT has put the terminal back already, unless no stop came.
  install(sig, on_stop, SA_RESTART);
  resume_terminal_from_signal();
  errno = saved_errno;
}

}  // namespace

void install_signal_handlers() {
  // No SA_RESTART: a blocking read must return EINTR so the reader sees Ctrl-C.
  install(SIGINT, on_sigint, 0);
  for (int sig : {SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    install(sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
  }
  install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  ignore_signals_again();
}

void restore_ignored_signals() {
  install(SIGXFSZ, SIG_DFL, 0);
}

void ignore_signals_again() {
  install(SIGXFSZ, SIG_IGN, 0);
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

void end_by_interrupt() {
  install(SIGINT, SIG_DFL, 0);
  raise(SIGINT);
  std::_Exit(128 + SIGINT);
}

void raise_interrupt_for_test() {
  interrupt_flag.store(true, std::memory_order_relaxed);
}

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ})
    sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

void EndingSignalsHeld::release() {
  if (!holding_) return;
  holding_ = false;
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace qnet
