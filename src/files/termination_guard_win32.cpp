// On Windows the end of the session reaches the program only as a window
// message, met wherever the program reads its queue: between two files, and
// within a rewrite too, as the library pass takes events between the pieces of
// a page of more than 256 KiB and the manual pass as it decodes a page into
// the new file beside it. The window ends the program when that message comes
// (toolkit_win32.cpp), and nothing is held here: what a rewrite cut short
// there leaves is what a kill at that moment leaves. Under Wine a SIGTERM ends
// the process at once, which no Windows program can hold off either.

#include "termination_guard.h"

TerminationGuard::TerminationGuard() = default;
TerminationGuard::~TerminationGuard() = default;
