#pragma once
// What the intake tests need of the file system beyond tests/support: links to folders.

#include <vector>

#include "text.h"

// A link at `link` to the folder `target` (absolute, or relative to the link's
// folder). False when the platform made none that leads there.
bool MakeFolderLink(const Text& link, const Text& target);

// Gives `path` itself (a link, not what it leads to) to a user who is neither
// this one nor root. False where that can't be done: only root may give files
// away, and the Windows build has no such users.
bool GiveToAnotherUser(const Text& path);

// Whether the platform lists folders at any depth; Windows may refuse paths
// longer than MAX_PATH.
extern const bool kListsAnyDepth;
