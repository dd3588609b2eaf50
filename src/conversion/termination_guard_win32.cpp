// On Windows the end of the session reaches the program only as a window
// message, and no rewrite reads the message queue: the window ends the program
// when that message comes, which is always between two files. Nothing to hold.

#include "termination_guard.h"

TerminationGuard::TerminationGuard() = default;
TerminationGuard::~TerminationGuard() = default;
