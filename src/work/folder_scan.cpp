#include "folder_scan.h"

#include <set>
#include <utility>

#include "directory.h"
#include "file_access.h"
#include "page_name.h"
#include "toolkit.h"

namespace {

// The folders one scan has entered, by identity. Each is searched once, under the
// first path that reaches it, so links that loop or branch into folders already
// searched add nothing. A folder whose identity is unknown is always searched.
using EnteredFolders = std::set<FileIdentity>;

void SearchFolder(Toolkit& toolkit, Text folder, EnteredFolders& entered) {
  if (folder.empty() || folder.back() != kFolderSeparator) folder.push_back(kFolderSeparator);
  DirectoryEnumeration enumeration;
  if (!enumeration.Open(folder)) return;
  if (const auto& identity = enumeration.Identity(); identity && !entered.insert(*identity).second) return;
  DirectoryEntry entry;
  while (enumeration.Next(entry)) {
    if (entry.plantedLink) continue;  // what it leads to is not for its maker to choose
    if (!entry.isDirectory) {
      if (IsPageName(entry.name)) toolkit.AppendRow(kFileList, folder + entry.name);
    } else if (entry.name != u"." && entry.name != u"..") {
      // The subfolder's rows go in here, before this folder's next entry.
      SearchFolder(toolkit, folder + entry.name, entered);
    }
  }
}

}  // namespace

void ScanFolder(Toolkit& toolkit, Text folder) {
  EnteredFolders entered;
  SearchFolder(toolkit, std::move(folder), entered);
}
