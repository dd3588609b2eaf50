#pragma once
// A whole pass through the real window, timed: what scripts/bench runs to
// compare the program with iconv on the same file.

#include <vector>

#include "text.h"

class Toolkit;

// `arguments`: "manual" or "library", then the files to convert. Opens the main
// window, lists the files, runs the pass once and prints its wall time.
// Returns the process exit code.
int RunTimedPass(Toolkit& toolkit, const std::vector<Text>& arguments);
