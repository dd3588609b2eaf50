// Directory enumeration over FindFirstFileW/FindNextFileW.

#include <windows.h>

#include "directory.h"
#include "handle_win32.h"
#include "system_path.h"
#include "wide_text.h"

const char16_t kFolderSeparator = u'\\';

namespace {

// As the conversion tells files apart, so that a folder is known by one identity.
std::optional<FileIdentity> IdentityOf(const Text& folder) {
  FileIdentity identity;
  if (!PlatformFileSystem().IdentifyPath(folder, identity)) return std::nullopt;
  return identity;
}

}  // namespace

struct DirectoryEnumeration::State {
  State(SearchHandle opened, const WIN32_FIND_DATAW& first) : search(std::move(opened)), pending(first) {}

  SearchHandle search;
  WIN32_FIND_DATAW pending;  // the entry the search found last and Next has not handed out
  bool hasPending = true;    // FindFirstFileW already found the first entry
};

DirectoryEnumeration::DirectoryEnumeration() = default;
DirectoryEnumeration::~DirectoryEnumeration() = default;

bool DirectoryEnumeration::Open(const Text& folder) {
  state_.reset();
  identity_.reset();
  // A zero would end the name early and list some other folder.
  if (folder.find(u'\0') != Text::npos) return false;
  WIN32_FIND_DATAW first;
  SearchHandle search(FindFirstFileW(Wide(SystemPath(folder + u"*.*")), &first));
  if (!search) return false;
  state_ = std::make_unique<State>(std::move(search), first);
  identity_ = IdentityOf(folder);
  return true;
}

bool DirectoryEnumeration::Next(DirectoryEntry& entry) {
  if (!state_) return false;
  if (!state_->hasPending) state_->hasPending = FindNextFileW(state_->search.Get(), &state_->pending) != FALSE;
  if (!state_->hasPending) return false;
  state_->hasPending = false;
  entry.name = FromWide(state_->pending.cFileName);
  entry.isDirectory = (state_->pending.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}
