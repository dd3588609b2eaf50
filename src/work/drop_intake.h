#pragma once
// Turns the text of one drop into rows of the file list: dropped files are taken
// as they are, dropped folders are searched depth-first for web pages.

#include "text.h"

class Toolkit;

// `dropText` holds the dropped paths joined by '\n'. Appends the rows for that drop to control 0.
void AddDroppedItems(Toolkit& toolkit, const Text& dropText);
