#include <windows.h>

#include "file_access.h"
#include "wide_text.h"
#include "work/folder_tools.h"

namespace {}  // namespace

const bool kListsAnyDepth = false;

bool GiveToAnotherUser(const Text&) { return false; }

// Needs the right to make symbolic links (or developer mode) on Windows; Wine
// reports success without making one, hence the check that the link leads somewhere.
bool MakeFolderLink(const Text& link, const Text& target) {
  return CreateSymbolicLinkW(Wide(link), Wide(target),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
         QueryFileSize(link) == kSizeOfFolder;
}
