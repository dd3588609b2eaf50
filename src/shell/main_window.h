#pragma once
// The program's window and its loop: the file list, the Go button and the
// library check box; drops fill the list, Go converts, Delete removes the
// selected row, Escape or closing the window ends the program.

#include "quimbly_version.h"
#include "text.h"

class Toolkit;

// The program's title, shown at start and put back after every pass.
inline constexpr char16_t kProgramTitle[] = u"Quimbly II " QUIMBLY_VERSION;

// Opens the main window with its three controls; false when it can't be opened.
bool CreateWindowAndControls(Toolkit& toolkit);

// Runs the whole program on `toolkit`; the exit code, always 0.
int RunMainWindow(Toolkit& toolkit);
