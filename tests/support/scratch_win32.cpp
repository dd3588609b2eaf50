#include <windows.h>
// (after windows.h)
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>

#include "handle_win32.h"
#include "support/ascii_text.h"
#include "support/scratch.h"
#include "system_path.h"
#include "wide_text.h"

const char16_t kSeparator = u'\\';

namespace {

void RemoveTree(const Text& folder) {
  WIN32_FIND_DATAW entry;
  const SearchHandle search(FindFirstFileW(Wide(SystemPath(JoinPath(folder, u"*"))), &entry));
  if (search) {
    do {
      const Text name = FromWide(entry.cFileName);
      if (name == u"." || name == u"..") continue;
      const Text path = JoinPath(folder, name);
      SetFileAttributesW(Wide(SystemPath(path)), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(Wide(SystemPath(path)));
      }
    } while (FindNextFileW(search.Get(), &entry));
  }
  RemoveDirectoryW(Wide(SystemPath(folder)));
}

bool WriteAt(const Text& path, std::int64_t size, std::string_view tail) {
  KernelHandle file(
      CreateFileW(Wide(SystemPath(path)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER offset;
  offset.QuadPart = size - static_cast<std::int64_t>(tail.size());
  DWORD put = 0;
  const bool ok = SetFilePointerEx(file.Get(), offset, nullptr, FILE_BEGIN) &&
                  WriteFile(file.Get(), tail.data(), static_cast<DWORD>(tail.size()), &put, nullptr) &&
                  put == tail.size();
  return file.Reset() && ok;
}

}  // namespace

ScratchDir::ScratchDir() {
  wchar_t base[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, base) == 0) std::abort();
  for (unsigned attempt = GetTickCount() ^ GetCurrentProcessId();; ++attempt) {
    path_ = JoinPath(FromWide(base), u"quimbly-test-" + DecimalText(attempt));
    if (CreateDirectoryW(Wide(path_), nullptr)) return;
    if (GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
  }
}

ScratchDir::~ScratchDir() {
  if (Made()) RemoveTree(path_);
}

bool WriteBytes(const Text& path, std::string_view bytes) {
  return WriteAt(path, static_cast<std::int64_t>(bytes.size()), bytes);
}

std::optional<std::string> ReadBytes(const Text& path) {
  KernelHandle file(CreateFileW(Wide(SystemPath(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  bool ok;
  while ((ok = ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes.append(chunk, got);
  if (!ok) return std::nullopt;
  return bytes;
}

bool MakeDirectory(const Text& path) { return CreateDirectoryW(Wide(SystemPath(path)), nullptr) != FALSE; }

bool RemoveFile(const Text& path) { return DeleteFileW(Wide(SystemPath(path))) != FALSE; }

// Seeking past the end and writing leaves the gap unwritten; under Wine on a
// Linux file system it stays a hole.
bool MakeSparseFile(const Text& path, std::int64_t size, std::string_view tail) { return WriteAt(path, size, tail); }

bool MakeSparseFileEndingInAHole(const Text& path, std::string_view head, std::int64_t size) {
  if (!WriteAt(path, static_cast<std::int64_t>(head.size()), head)) return false;
  KernelHandle file(CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER end;
  end.QuadPart = size;
  const bool ok = SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
  return file.Reset() && ok;
}

std::optional<std::int64_t> ModificationTime(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

std::optional<std::int64_t> ChangeTime(const Text& path) {
  KernelHandle file(CreateFileW(Wide(path), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  FILE_BASIC_INFO info;
  const bool known = GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &info, sizeof info);
  if (!known) return std::nullopt;
  return info.ChangeTime.QuadPart;
}

bool SetModificationTime(const Text& path, std::int64_t time) {
  KernelHandle file(CreateFileW(Wide(path), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(time);
  written.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(time) >> 32);
  const bool ok = SetFileTime(file.Get(), nullptr, nullptr, &written);
  return file.Reset() && ok;
}

bool AppendBytes(const Text& path, std::string_view bytes) {
  KernelHandle file(CreateFileW(Wide(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD put = 0;
  const bool ok =
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
  return file.Reset() && ok;
}

bool MoveFileOver(const Text& from, const Text& to) {
  return MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool MakeHardLink(const Text& existing, const Text& link) {
  return CreateHardLinkW(Wide(link), Wide(existing), nullptr) != FALSE;
}

bool MakeSymbolicLink(const Text&, const Text&) { return false; }  // needs a privilege users rarely have

bool IsSymbolicLink(const Text&) { return false; }

std::vector<Text> FolderNames(const Text& folder) {
  std::vector<Text> names;
  WIN32_FIND_DATAW entry;
  const SearchHandle search(FindFirstFileW(Wide(SystemPath(JoinPath(folder, u"*"))), &entry));
  if (!search) return names;
  do {
    const Text name = FromWide(entry.cFileName);
    if (name != u"." && name != u"..") names.push_back(name);
  } while (FindNextFileW(search.Get(), &entry));
  return names;
}

std::optional<std::uint64_t> FileNumber(const Text& path) {
  KernelHandle file(CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file.Get(), &info);
  if (!known) return std::nullopt;
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

std::optional<unsigned> PermissionBits(const Text&) { return std::nullopt; }

bool SetPermissionBits(const Text&, unsigned) { return false; }

bool PermissionsApply() { return false; }  // no POSIX permission bits to set here

NonRegularFiles::NonRegularFiles(const Text&) {
  const Text pipe = u"\\\\.\\pipe\\quimbly-test-" + DecimalText(GetCurrentProcessId());
  const HANDLE server =
      CreateNamedPipeW(Wide(pipe), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) std::abort();
  handles_.push_back(reinterpret_cast<std::intptr_t>(server));
  paths_ = {pipe, u"NUL"};
}

NonRegularFiles::~NonRegularFiles() {
  for (const std::intptr_t handle : handles_) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::vector<Text> RootPaths() { return {u"C:", u"C:\\", u"c:\\\\"}; }

Text FromHostPath(const std::string& hostPath) {
  Text path = u"Z:";
  for (char c : hostPath) path.push_back(c == '/' ? u'\\' : static_cast<unsigned char>(c));
  return path;
}

// Another handle on the file: sharing reading only, opening for reading still
// works and recreating is a sharing violation; sharing nothing, even reading is.
FileBlocker::FileBlocker(const Text& path, What what) : path_(path) {
  const DWORD share = what == Writing ? FILE_SHARE_READ : 0;
  const HANDLE handle =
      CreateFileW(Wide(path), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  engaged_ = handle != INVALID_HANDLE_VALUE;
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

FileBlocker::~FileBlocker() {
  if (engaged_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::string> FileKeepings(const Text& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (GetNamedSecurityInfoW(Wide(path), SE_FILE_OBJECT, kParts, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  LPWSTR text = nullptr;
  const bool shown =
      ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kParts, &text, nullptr);
  LocalFree(descriptor);
  if (!shown) return std::nullopt;
  std::string line = std::to_string(attributes & ~FILE_ATTRIBUTE_NORMAL) + ' ';
  for (const wchar_t* unit = text; *unit; ++unit) line += static_cast<char>(*unit);
  LocalFree(text);
  return line;
}

bool SetExtendedAttribute(const Text&, const char*, std::string_view) { return false; }

bool GiveToOwner(const Text&, unsigned, unsigned) { return false; }

bool SetNoDumpFlag(const Text&) { return false; }

bool SetHiddenAndSystem(const Text& path) {
  return SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}

HeldOpen::HeldOpen(const Text& path, What what) {
  const HANDLE handle = CreateFileW(Wide(path), what == Writing ? FILE_APPEND_DATA : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(handle);
}

HeldOpen::~HeldOpen() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool HeldOpen::Append(std::string_view bytes) {
  DWORD put = 0;
  return handle_ != -1 &&
         WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
         put == bytes.size();
}
