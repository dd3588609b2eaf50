#pragma once
// On Windows the end of the session comes as a message to the window, and a
// pass takes the window's messages while it writes a file (between the pieces
// of a page, and to keep the window alive): the window asks these first.

// Whether a file's rewrite is under way: a TerminationGuard lives.
bool RewriteUnderWay();

// Ends the program at once or, while a rewrite is under way, as soon as its
// file is whole again, as the last guard goes.
void EndProgramOnceWhole();
