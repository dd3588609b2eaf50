// File access over the Win32 file API.

#include <windows.h>

#include <algorithm>

#include "file_access.h"
#include "wide_text.h"

namespace {

constexpr std::size_t kMaxPathUnits = 260;  // the size query looks no further (MAX_PATH)

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

bool IsLetter(char16_t unit) { return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'); }

// A drive letter and a colon, with or without one separator after it.
bool IsDriveRoot(TextView path) {
  return (path.size() == 2 || (path.size() == 3 && IsPathSeparator(path[2]))) && IsLetter(path[0]) && path[1] == u':';
}

bool DriveExists(TextView path) {
  const Text root{path[0], u':', u'\\'};
  return GetDriveTypeW(Wide(root)) > DRIVE_NO_ROOT_DIR;
}

// Network paths and paths starting with ".." are beyond FindFirstFileW; their attributes tell.
std::int64_t SizeByAttributes(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &data)) {
    Text root = path + u'\\';
    return GetDriveTypeW(Wide(root)) > DRIVE_NO_ROOT_DIR ? kSizeOfFolder : kSizeOfNothing;  // \\server\share itself
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kSizeOfFolder;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

std::int64_t QueryFileSize(const Text& path) {
  TextView view = UpToFirstZero(path).substr(0, kMaxPathUnits);
  while (!view.empty() && view.back() == u'\\') view.remove_suffix(1);
  if (view.empty()) return kSizeOfNothing;
  if (IsDriveRoot(view)) return DriveExists(view) ? kSizeOfFolder : kSizeOfNothing;
  // A pattern character would let the search report some other file.
  if (view.find_first_of(u"*?") != TextView::npos) return kSizeOfNothing;
  const Text trimmed(view);
  if (view.starts_with(u"\\\\") || view.starts_with(u"..")) return SizeByAttributes(trimmed);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Wide(trimmed), &found);
  if (search == INVALID_HANDLE_VALUE) return kSizeOfNothing;
  FindClose(search);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kSizeOfFolder;
  return (static_cast<std::int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

bool File::OpenForReading(const Text& path) {
  CloseFile();
  const Text name(UpToFirstZero(path));
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, as intended.
  const HANDLE handle =
      CreateFileW(Wide(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = FromHandle(handle);
  return true;
}

bool File::CreateOrTruncate(const Text& path) {
  CloseFile();
  const Text name(UpToFirstZero(path));
  HANDLE handle = CreateFileW(Wide(name), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A file we may write but not read still empties this way.
    handle = CreateFileW(Wide(name), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = FromHandle(handle);
  return true;
}

std::int64_t File::ReadBlock(std::uint8_t* buffer, std::int64_t count) {
  if (handle_ == -1) return -1;
  std::int64_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer + done, want, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool File::Write(const std::uint8_t* bytes, std::size_t count) {
  if (handle_ == -1) return false;
  while (count > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 30));
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle_), bytes, want, &put, nullptr) || put == 0) return false;
    bytes += put;
    count -= put;
  }
  return true;
}

bool File::Skip(std::int64_t count) {
  LARGE_INTEGER distance;
  distance.QuadPart = count;
  return handle_ != -1 && SetFilePointerEx(AsHandle(handle_), distance, nullptr, FILE_CURRENT);
}

bool File::CloseFile() {
  if (handle_ == -1) return true;
  const BOOL closed = CloseHandle(AsHandle(handle_));
  handle_ = -1;
  return closed != FALSE;
}
