#pragma once
// What the intake tests need of the file system beyond tests/support: the plain
// platform listing of a folder, to know the order the scan must follow, and links.

#include <vector>

#include "text.h"

// Entry names of `folder` in the order the platform lists them, without "." and "..".
std::vector<Text> ListEntryNames(const Text& folder);

// A link at `link` to the folder `target` (absolute, or relative to the link's
// folder). False when the platform made none that leads there.
bool MakeFolderLink(const Text& link, const Text& target);

// Whether the platform lists folders at any depth; Windows may refuse paths
// longer than MAX_PATH.
extern const bool kListsAnyDepth;
