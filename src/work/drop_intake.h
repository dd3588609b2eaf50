#pragma once
// Turns the text of one drop into rows of the file list: dropped files are taken
// as they are, dropped folders are searched depth-first for web pages.

#include <vector>

#include "text.h"

class Toolkit;

// `dropText` holds the dropped paths joined by '\n'. Appends the rows for that drop to control 0.
void AddDroppedItems(Toolkit& toolkit, const Text& dropText);

// Whether a dropped path would split into more than one item of a drop text (a
// name may hold a line break on some systems); such a drop is refused.
bool HoldsLineBreak(TextView path);

// The items of a drop text: the stretches between its '\n's, empty ones included,
// so a text with n '\n's has n + 1 items.
std::vector<Text> SplitDropText(TextView dropText);

// Appends every file below `folder` whose extension contains "htm", entering each
// folder once however many links lead to it; `depth` is the folder's depth (0 for
// the dropped folder).
void ScanFolder(Toolkit& toolkit, Text folder, int depth);
