#pragma once
// What the intake tests need of the file system beyond tests/support: links to folders.

#include <vector>

#include "text.h"

// A link at `link` to the folder `target` (absolute, or relative to the link's
// folder). False when the platform made none that leads there.
bool MakeFolderLink(const Text& link, const Text& target);

// Whether the platform lists folders at any depth; Windows may refuse paths
// longer than MAX_PATH.
extern const bool kListsAnyDepth;
