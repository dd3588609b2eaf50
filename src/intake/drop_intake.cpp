#include "drop_intake.h"

#include <algorithm>
#include <utility>

#include "directory.h"
#include "file_access.h"
#include "toolkit.h"

namespace {

// One folder of the branch being searched, open while its entries are walked.
// The chain of parents is exactly the folders open above it, which is what a
// link must not lead back into.
struct OpenFolder {
  DirectoryEnumeration enumeration;
  const OpenFolder* parent = nullptr;
};

// A folder whose identity is unknown is never taken for a loop.
bool IsOpenAbove(const OpenFolder& folder) {
  const auto& identity = folder.enumeration.Identity();
  if (!identity) return false;
  for (const OpenFolder* above = folder.parent; above != nullptr; above = above->parent) {
    if (above->enumeration.Identity() == identity) return true;
  }
  return false;
}

bool IsPageName(TextView name) { return ExtensionOf(name).find(u"htm") != Text::npos; }

// The search behind ScanFolder; `parent` is the folder this one was found in.
void SearchFolder(Toolkit& toolkit, Text folder, int handle, const OpenFolder* parent) {
  if (folder.empty() || folder.back() != kFolderSeparator) folder.push_back(kFolderSeparator);
  OpenFolder open;
  open.parent = parent;
  if (!open.enumeration.Open(folder) || IsOpenAbove(open)) return;
  DirectoryEntry entry;
  while (open.enumeration.Next(entry)) {
    if (!entry.isDirectory) {
      if (IsPageName(entry.name)) toolkit.AppendRow(kFileList, folder + entry.name);
    } else if (entry.name != u"." && entry.name != u"..") {
      // The subfolder's rows go in here, before this folder's next entry.
      SearchFolder(toolkit, folder + entry.name, handle + 1, &open);
    }
  }
}

}  // namespace

void AddDroppedItems(Toolkit& toolkit, const Text& dropText) {
  for (const Text& item : SplitDropText(dropText)) {
    if (QueryFileSize(item) == kSizeOfFolder) {
      ScanFolder(toolkit, item, 0);
    } else {
      toolkit.AppendRow(kFileList, item);  // taken as dropped, whatever it names
    }
  }
}

std::vector<Text> SplitDropText(TextView dropText) {
  std::vector<Text> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(dropText.find(u'\n', start), dropText.size());
    items.emplace_back(dropText.substr(start, end - start));
    if (end == dropText.size()) return items;
    start = end + 1;
  }
}

void ScanFolder(Toolkit& toolkit, Text folder, int handle) {
  SearchFolder(toolkit, std::move(folder), handle, nullptr);
}

Text ExtensionOf(TextView name) {
  for (std::size_t i = name.size(); i-- > 0;) {
    const char16_t unit = name[i];
    if (unit == u' ' || IsPathSeparator(unit)) return Text();
    if (unit != u'.') continue;
    if (i == 0 || IsPathSeparator(name[i - 1])) return Text();
    const TextView rest = name.substr(i + 1);
    return Text(rest.substr(0, rest.find(u'"')));
  }
  return Text();
}
