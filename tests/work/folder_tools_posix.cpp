#include <unistd.h>

#include <cstdlib>
#include <string>

#include "file_access.h"
#include "native_path_posix.h"
#include "work/folder_tools.h"

namespace {

std::string Native(const Text& path) {
  std::string bytes;
  if (!NativePathOf(path, bytes)) std::abort();  // a test built an impossible path
  return bytes;
}

}  // namespace

const bool kListsAnyDepth = true;

bool GiveToAnotherUser(const Text& path) {
  constexpr uid_t kOther = 2001;  // needs no account: a number is owner enough
  return geteuid() == 0 && lchown(Native(path).c_str(), kOther, kOther) == 0;
}

bool MakeFolderLink(const Text& link, const Text& target) {
  return symlink(Native(target).c_str(), Native(link).c_str()) == 0 && QueryFileSize(link) == kSizeOfFolder;
}
