#pragma once
// The search of a dropped folder for web pages, depth-first.

#include "text.h"

class Toolkit;

// Appends every file below `folder` whose extension contains "htm", entering each
// folder once however many links lead to it.
void ScanFolder(Toolkit& toolkit, Text folder);
