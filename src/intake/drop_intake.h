#pragma once
// Turns the text of one drop into rows of the file list: dropped files are taken
// as they are, dropped folders are searched depth-first for web pages.

#include "conversion/text.h"

class Toolkit;

// `dropText` holds the dropped paths joined by '\n'. Appends the rows for that drop to control 0.
void AddDroppedItems(Toolkit& toolkit, const Text& dropText);

// Appends every file below `folder` whose extension contains "htm"; `handle` is
// the directory handle of this depth (0 for the dropped folder).
void ScanFolder(Toolkit& toolkit, Text folder, int handle);

// The extension of an entry name, empty when it has none.
Text ExtensionOf(TextView name);
