// File access over the Win32 file API.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>

#include "file_access.h"
#include "system_path.h"
#include "wide_text.h"

namespace {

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
  if (!GetFileAttributesExW(Wide(SystemPath(path)), GetFileExInfoStandard, &data)) {
    Text root = path + u'\\';
    return GetDriveTypeW(Wide(root)) > DRIVE_NO_ROOT_DIR ? kSizeOfFolder : kSizeOfNothing;  // \\server\share itself
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kSizeOfFolder;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The facts of an open file the program goes by. GetFileInformationByHandle has
// them all, but it asks the volume for its serial number every time, which
// under Wine takes a third of a millisecond or more where the rest take a few
// microseconds; so the rest are asked for one by one, and the serial number
// once a folder.
struct HandleFacts {
  FileIdentity identity;
  FILE_STANDARD_INFO standard;
  FILE_BASIC_INFO basic;
};

// The folder whose files are on the same volume as the open file: the folder
// holding it, or, for a folder, itself (a folder where another volume is
// mounted holds that volume's files, not its parent's).
bool VolumeFolder(HANDLE handle, bool folder, Text& path) {
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  path.assign(MAX_PATH, u'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, Wide(path.data()), MAX_PATH, flags);
  if (length >= MAX_PATH) {
    path.assign(length, u'\0');
    length = GetFinalPathNameByHandleW(handle, Wide(path.data()), length, flags);
  }
  if (length == 0 || length >= path.size()) return false;
  path.resize(length);
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  const std::size_t separator = path.rfind(u'\\');
  if (!folder) path.resize(separator == Text::npos ? 0 : separator);
  return !path.empty();
}

// The serial number of the open file's volume. The last folder's is kept for a
// second: a pass over a folder asks once, and a volume put in that folder's
// place (a disk changed under the same drive letter) is asked about again.
bool VolumeSerial(HANDLE handle, bool folder, std::uint64_t& serial) {
  static Text lastFolder;
  static DWORD lastSerial = 0;
  static std::chrono::steady_clock::time_point lastAsked;
  const auto now = std::chrono::steady_clock::now();
  Text at;
  const bool known = VolumeFolder(handle, folder, at);
  if (known && at == lastFolder && now - lastAsked < std::chrono::seconds(1)) {
    serial = lastSerial;
    return true;
  }
  DWORD asked = 0;
  if (!GetVolumeInformationByHandleW(handle, nullptr, 0, &asked, nullptr, nullptr, nullptr, 0)) {
    // Wine answers nothing for some file systems (a tmpfs, say) that the older
    // call still gives a serial number for.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    asked = info.dwVolumeSerialNumber;
  }
  serial = asked;
  if (known) {
    lastFolder = std::move(at);
    lastSerial = asked;
    lastAsked = now;
  }
  return true;
}

bool DescribeHandle(HANDLE handle, HandleFacts& facts) {
  FILE_INTERNAL_INFORMATION index;
  IO_STATUS_BLOCK status;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &facts.standard, sizeof facts.standard) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &facts.basic, sizeof facts.basic) ||
      !NT_SUCCESS(NtQueryInformationFile(handle, &status, &index, sizeof index, FileInternalInformation))) {
    return false;
  }
  facts.identity.index = static_cast<std::uint64_t>(index.IndexNumber.QuadPart);
  return VolumeSerial(handle, facts.standard.Directory, facts.identity.volume);
}

}  // namespace

const char16_t kRealPathSeparator = u'\\';

std::int64_t QueryFileSize(const Text& path) {
  TextView view = UpToFirstZero(path);
  while (!view.empty() && view.back() == u'\\') view.remove_suffix(1);
  if (view.empty()) return kSizeOfNothing;
  if (IsDriveRoot(view)) return DriveExists(view) ? kSizeOfFolder : kSizeOfNothing;
  // A pattern character would let the search report some other file.
  if (view.find_first_of(u"*?") != TextView::npos) return kSizeOfNothing;
  const Text trimmed(view);
  if (view.starts_with(u"\\\\") || view.starts_with(u"..")) return SizeByAttributes(trimmed);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(Wide(SystemPath(trimmed)), &found);
  if (search == INVALID_HANDLE_VALUE) return kSizeOfNothing;
  FindClose(search);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kSizeOfFolder;
  return (static_cast<std::int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

bool IdentifyPath(const Text& path, FileIdentity& identity) {
  // No access asked for, only the facts; backup semantics let a folder open too.
  const HANDLE handle = CreateFileW(Wide(SystemPath(path)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  HandleFacts facts;
  const bool known = DescribeHandle(handle, facts);
  CloseHandle(handle);
  if (known) identity = facts.identity;
  return known;
}

bool MoveOver(const Text& from, const Text& to) {
  // ReplaceFileW keeps the replaced file's attributes, security and streams.
  if (ReplaceFileW(Wide(SystemPath(to)), Wide(SystemPath(from)), nullptr, 0, nullptr, nullptr)) return true;
  // The old file went but the new one was not renamed: give it the name now.
  return GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
         MoveFileExW(Wide(SystemPath(from)), Wide(SystemPath(to)), 0);
}

bool RemoveTemporary(const Text& path) { return DeleteFileW(Wide(SystemPath(path))) != FALSE; }

bool File::OpenForReading(const Text& path) {
  CloseFile();
  const Text name(UpToFirstZero(path));
  // Others may go on reading, and deleting lets the replace put a new file in its
  // place; nobody else may write while we hold the content. Without
  // FILE_FLAG_BACKUP_SEMANTICS a directory does not open, as intended.
  constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
  HANDLE handle = CreateFileW(Wide(SystemPath(name)), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  writable_ = handle != INVALID_HANDLE_VALUE;
  if (!writable_) {  // read-only or in use: it will get the can't-write message
    handle = CreateFileW(Wide(SystemPath(name)), GENERIC_READ, kSharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = FromHandle(handle);
  // Only a file on a disk: a pipe or a device (a name like COM1) could wait forever.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseFile();
    return false;
  }
  return true;
}

bool File::CreateOrTruncate(const Text& path) {
  CloseFile();
  const Text name(UpToFirstZero(path));
  HANDLE handle = CreateFileW(Wide(SystemPath(name)), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A file we may write but not read still empties this way.
    handle = CreateFileW(Wide(SystemPath(name)), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = FromHandle(handle);
  writable_ = true;
  return true;
}

bool File::CreateNew(const Text& path) {
  CloseFile();
  const HANDLE handle = CreateFileW(Wide(SystemPath(path)), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = FromHandle(handle);
  writable_ = true;
  return true;
}

bool File::Describe(FileFacts& facts) const {
  HandleFacts known;
  if (handle_ == -1 || !DescribeHandle(AsHandle(handle_), known)) return false;
  facts.identity = known.identity;
  facts.size = known.standard.EndOfFile.QuadPart;
  facts.modified = known.basic.LastWriteTime.QuadPart;
  facts.replaceable = known.standard.NumberOfLinks == 1;
  facts.changed = known.basic.ChangeTime.QuadPart;
  return true;
}

bool File::RealPath(Text& path) const {
  if (handle_ == -1) return false;
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD length = GetFinalPathNameByHandleW(AsHandle(handle_), nullptr, 0, flags);
  FileFacts facts;
  if (length == 0) return Describe(facts) && FinalPathThroughDrive(AsHandle(handle_), facts.identity, path);
  path.assign(length, u'\0');
  const DWORD written = GetFinalPathNameByHandleW(AsHandle(handle_), Wide(path.data()), length, flags);
  if (written == 0 || written >= length) return false;
  path.resize(written);
  return true;
}

// The replace carries the original's owner and security over by itself.
bool File::TakeOwnerAndModeOf(const File&) { return handle_ != -1; }

bool File::Empty() {
  LARGE_INTEGER start{};
  return handle_ != -1 && SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN) &&
         SetEndOfFile(AsHandle(handle_));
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
  writable_ = false;
  if (handle_ == -1) return true;
  const BOOL closed = CloseHandle(AsHandle(handle_));
  handle_ = -1;
  return closed != FALSE;
}
