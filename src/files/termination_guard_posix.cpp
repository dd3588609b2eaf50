// SIGTERM, SIGINT and SIGHUP wait while a file is rewritten. Blocking them would
// hold them off only in this thread, and the toolkit has threads of its own; a
// handler is process-wide, so it is one that notes the signal for later.

#include <signal.h>

#include <csignal>
#include <iterator>

#include "termination_guard.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction before[std::size(kSignals)];  // what each did when the guard came
volatile std::sig_atomic_t held = 0;           // the signal that came meanwhile

void Hold(int signal) { held = signal; }

}  // namespace

TerminationGuard::TerminationGuard() {
  held = 0;
  struct sigaction hold = {};
  hold.sa_handler = Hold;
  hold.sa_flags = SA_RESTART;
  sigemptyset(&hold.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &hold, &before[i]);
    if (before[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &before[i], nullptr);  // ignored stays ignored
  }
}

TerminationGuard::~TerminationGuard() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before[i], nullptr);
  if (held == 0) return;
  TidyBeforeTheEnd::Now();
  raise(held);  // now with its own effect: as a rule, the end of the program
}
