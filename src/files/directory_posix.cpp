// Directory enumeration over opendir/readdir. Names are the file system's bytes,
// carried losslessly as Text (see native_path_posix.h).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "directory.h"
#include "link_rule.h"
#include "native_path_posix.h"

const char16_t kFolderSeparator = u'/';

struct DirectoryEnumeration::State {
  explicit State(DIR* opened) : dir(opened) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { closedir(dir); }

  DIR* dir;
};

namespace {

std::optional<FileIdentity> IdentityOf(DIR* dir) {
  struct stat info;
  if (fstat(dirfd(dir), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A link counts as what it leads to. Where the entry type says nothing certain
// or tells of a link, the entry is looked at, and a link's target too, once
// each for both questions: whether it leads to a folder, and whether it is a
// planted link, one the link rule (link_rule.h) does not let us follow
// (someone else's link that leads nowhere yet is one too).
void Classify(DIR* dir, const dirent& found, DirectoryEntry& entry) {
  entry.isDirectory = found.d_type == DT_DIR;
  entry.plantedLink = false;
  if (found.d_type != DT_UNKNOWN && found.d_type != DT_LNK) return;
  struct stat link, target;
  if (fstatat(dirfd(dir), found.d_name, &link, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISLNK(link.st_mode)) return void(entry.isDirectory = S_ISDIR(link.st_mode));
  const bool leads = fstatat(dirfd(dir), found.d_name, &target, 0) == 0;
  entry.isDirectory = leads && S_ISDIR(target.st_mode);
  entry.plantedLink = !MayFollowLink(link.st_uid, leads ? &target.st_uid : nullptr, geteuid());
}

}  // namespace

DirectoryEnumeration::DirectoryEnumeration() = default;
DirectoryEnumeration::~DirectoryEnumeration() = default;

bool DirectoryEnumeration::Open(const Text& folder) {
  state_.reset();
  identity_.reset();
  std::string bytes;
  if (!NativePathOf(folder, bytes)) return false;
  DIR* dir = opendir(bytes.c_str());
  if (dir == nullptr) return false;
  state_ = std::make_unique<State>(dir);
  identity_ = IdentityOf(dir);
  return true;
}

bool DirectoryEnumeration::Next(DirectoryEntry& entry) {
  if (!state_) return false;
  const dirent* found = readdir(state_->dir);
  if (found == nullptr) return false;
  entry.name = TextOfNativePath(found->d_name);
  Classify(state_->dir, *found, entry);
  return true;
}
