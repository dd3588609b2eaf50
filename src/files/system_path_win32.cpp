// Paths beyond MAX_PATH for the Win32 file functions.

#include <windows.h>

#include <vector>

#include "system_path.h"
#include "wide_text.h"

namespace {

constexpr TextView kLongPrefix = u"\\\\?\\";
constexpr TextView kDevicePrefix = u"\\\\.\\";
constexpr TextView kNetworkPrefix = u"\\\\";

bool IsDrivePath(TextView path) { return path.size() >= 3 && path[1] == u':' && path[2] == u'\\'; }

// The open file's path below its volume's root ("\folder\name"); empty when Windows won't say.
Text NameOnVolume(HANDLE handle) {
  constexpr DWORD kLongestName = 32768;  // units, as far as the "\\?\" form reaches
  std::vector<std::uint8_t> room(sizeof(FILE_NAME_INFO) + kLongestName * sizeof(wchar_t));
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(room.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, room.data(), static_cast<DWORD>(room.size()))) return Text();
  return Text(reinterpret_cast<const char16_t*>(info->FileName), info->FileNameLength / sizeof(wchar_t));
}

}  // namespace

Text FullPath(const Text& path) {
  const DWORD size = GetFullPathNameW(Wide(path), 0, nullptr, nullptr);
  if (size == 0) return Text();
  Text full(size, u'\0');
  const DWORD written = GetFullPathNameW(Wide(path), size, Wide(full.data()), nullptr);
  if (written == 0 || written >= size) return Text();
  full.resize(written);
  return full;
}

Text SystemPath(TextView given) {
  const Text path(UpToFirstZero(given));
  // MAX_PATH counts the terminating zero.
  if (path.size() < MAX_PATH || path.starts_with(kLongPrefix)) return path;
  const Text full = FullPath(path);
  if (full.starts_with(kLongPrefix) || full.starts_with(kDevicePrefix)) return full;
  if (full.starts_with(kNetworkPrefix)) return Text(kLongPrefix) + u"UNC\\" + full.substr(kNetworkPrefix.size());
  if (IsDrivePath(full)) return Text(kLongPrefix) + full;
  return path;  // nothing the long form could name: the call fails as it would have
}

bool FinalPathThroughDrive(void* handle, const FileIdentity& identity, Text& path) {
  const Text name = NameOnVolume(handle);
  if (name.empty()) return false;
  const DWORD drives = GetLogicalDrives();
  for (char16_t letter = 0; letter < 26; ++letter) {
    const Text candidate = Text(kLongPrefix) + static_cast<char16_t>(u'A' + letter) + u':' + name;
    FileIdentity found;
    // More than one drive may hold a file of that name: only the one that leads to this file will do.
    if ((drives >> letter & 1) && PlatformFileSystem().IdentifyPath(candidate, found) && found == identity) {
      path = candidate;
      return true;
    }
  }
  return false;
}
