#include <unistd.h>

#include <cstdlib>
#include <string>

#include "file_access.h"
#include "intake/folder_tools.h"
#include "posix_path.h"

namespace {

std::string Native(const Text& path) {
  std::string bytes;
  if (!NativePathOf(path, bytes)) std::abort();  // a test built an impossible path
  return bytes;
}

}  // namespace

const bool kListsAnyDepth = true;

bool MakeFolderLink(const Text& link, const Text& target) {
  return symlink(Native(target).c_str(), Native(link).c_str()) == 0 && QueryFileSize(link) == kSizeOfFolder;
}
