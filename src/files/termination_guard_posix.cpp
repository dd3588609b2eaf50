// SIGTERM, SIGINT and SIGHUP wait while a file is rewritten. Blocking them would
// hold them off only in this thread, and the toolkit has threads of its own; a
// handler is process-wide, so it is one that notes the signal for later. It is
// put in place by the first guard and stays, handing a signal that comes while
// no guard lives on at once to what the program had it do before: six calls a
// page fewer than putting it in place and back for each, the most a pass of
// small pages made. Nothing else in the program sets what these signals do.
// Guards nest (new files wait for their group's move while a page is
// rewritten): from the first to the last, signals are held.

#include <signal.h>

#include <atomic>
#include <iterator>

#include "termination_guard.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction before[std::size(kSignals)];  // what each did when the handler came
int guards = 0;                                // the window's thread is the only one that rewrites

// No guard lives, one does, or the signal that came while one did (the last, where several came).
constexpr int kIdle = 0;
constexpr int kGuarding = -1;
std::atomic<int> state{kIdle};
std::atomic<bool> inPlace{false};  // the handler
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "taken in a signal handler");

// The handler goes, and `signal` comes again with the effect it had before it
// came: as a rule, the end of the program. In the handler, the signal waits
// until the handler returns.
void HandOn(int signal) {
  inPlace = false;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &before[i], nullptr);
  raise(signal);
}

void Hold(int signal) {
  int now = state.load();
  while (now != kIdle && !state.compare_exchange_weak(now, signal)) {
  }
  if (now == kIdle) HandOn(signal);
}

void PutInPlace() {
  struct sigaction hold = {};
  hold.sa_handler = Hold;
  hold.sa_flags = SA_RESTART;
  sigemptyset(&hold.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &hold, &before[i]);
    if (before[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &before[i], nullptr);  // ignored stays ignored
  }
  inPlace = true;
}

}  // namespace

TerminationGuard::TerminationGuard() {
  if (guards++ > 0) return;
  state = kGuarding;
  if (!inPlace) PutInPlace();
}

TerminationGuard::~TerminationGuard() {
  if (--guards > 0) return;
  const int held = state.exchange(kIdle);
  if (held == kGuarding) return;
  TidyBeforeTheEnd::Now();
  HandOn(held);
}
