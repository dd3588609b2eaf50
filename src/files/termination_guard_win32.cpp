// On Windows the end of the session reaches the program only as a window
// message, and no rewrite reads the message queue: the window ends the program
// when that message comes, which is always between two files. Nothing to hold.
// Under Wine a SIGTERM ends the process at once, which no Windows program can
// hold off: a page rewritten in place then has its whole copy beside it.

#include "termination_guard.h"

TerminationGuard::TerminationGuard() = default;
TerminationGuard::~TerminationGuard() = default;
