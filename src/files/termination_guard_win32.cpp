// Under Wine a SIGTERM ends the process at once, which no Windows program can
// hold off: a page rewritten in place then has its whole copy beside it.

#include "termination_guard_win32.h"

#include <windows.h>

#include "termination_guard.h"

namespace {

int guards = 0;         // the window's thread is the only one that rewrites
bool endAsked = false;  // the session's end came while a rewrite was under way

void End() {
  TidyBeforeTheEnd::Now();
  ExitProcess(0);
}

}  // namespace

TerminationGuard::TerminationGuard() { ++guards; }

TerminationGuard::~TerminationGuard() {
  if (--guards == 0 && endAsked) End();
}

bool RewriteUnderWay() { return guards > 0; }

void EndProgramOnceWhole() {
  if (guards == 0) End();
  endAsked = true;
}
