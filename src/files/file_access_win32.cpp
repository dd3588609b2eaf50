// File access over the Win32 file API.

#include <windows.h>
#include <winternl.h>
// (after windows.h)
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "file_access.h"
#include "handle_win32.h"
#include "link_rule.h"
#include "system_path.h"
#include "wide_text.h"

namespace {

// A drive letter and a colon, with or without one separator after it.
bool IsDriveRoot(TextView path) {
  return (path.size() == 2 || (path.size() == 3 && IsPathSeparator(path[2]))) && IsAsciiLetter(path[0]) &&
         path[1] == u':';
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

// The open file's path as the system gives it, from its drive letter on. Most
// paths fit the first buffer: one call rather than one for the length first,
// as every call asks Wine's server for the name.
bool FinalPath(HANDLE handle, Text& path) {
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  path.assign(MAX_PATH, u'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, Wide(path.data()), MAX_PATH, flags);
  if (length >= MAX_PATH) {  // the room it needs, its terminating zero included
    path.assign(length, u'\0');
    length = GetFinalPathNameByHandleW(handle, Wide(path.data()), length, flags);
  }
  if (length == 0 || length >= path.size()) return false;
  path.resize(length);
  return true;
}

// The folder whose files are on the same volume as the file or folder at
// `path`: the folder holding it, or, for a folder, itself (a folder where
// another volume is mounted holds that volume's files, not its parent's);
// empty where there is none.
Text VolumeFolder(Text path, bool folder) {
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  const std::size_t separator = path.rfind(u'\\');
  if (!folder) path.resize(separator == Text::npos ? 0 : separator);
  return path;
}

// The serial number of the open file's volume, found at `path` (as the system
// gives it where empty). The last few folders' are kept for a second: a pass
// over a folder asks once for it and once for its work folder, whose files it
// looks at in turn (asked at each turn, a page of 10 KB cost 2.3 ms under Wine
// on a tmpfs rather than 1.4), and a volume put in a folder's place (a disk
// changed under the same drive letter) is asked about again. Pages are looked
// at while the files of others are moved over theirs aside: one at a time.
bool VolumeSerial(HANDLE handle, bool folder, const Text& path, std::uint64_t& serial) {
  struct Known {
    Text folder;
    DWORD serial = 0;
    std::chrono::steady_clock::time_point asked;
  };
  static Known known[4];  // the one asked about longest ago first
  static std::mutex turns;
  Text located = path;
  if (located.empty() && !FinalPath(handle, located)) located.clear();
  const Text at = VolumeFolder(std::move(located), folder);
  {
    const std::lock_guard turn(turns);
    const auto now = std::chrono::steady_clock::now();
    const Known* const same = std::find_if(std::begin(known), std::end(known), [&](const Known& k) {
      return !at.empty() && k.folder == at && now - k.asked < std::chrono::seconds(1);
    });
    if (same != std::end(known)) {
      serial = same->serial;
      return true;
    }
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
  if (!at.empty()) {
    const std::lock_guard turn(turns);
    std::rotate(std::begin(known), std::begin(known) + 1, std::end(known));
    std::end(known)[-1] = {at, asked, std::chrono::steady_clock::now()};
  }
  return true;
}

// The facts of the open file, whose path, where known, is `path`: as the
// system gives it, or as it was made by.
bool DescribeHandle(HANDLE handle, HandleFacts& facts, const Text& path = {}) {
  FILE_INTERNAL_INFORMATION index;
  IO_STATUS_BLOCK status;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &facts.standard, sizeof facts.standard) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &facts.basic, sizeof facts.basic) ||
      !NT_SUCCESS(NtQueryInformationFile(handle, &status, &index, sizeof index, FileInternalInformation))) {
    return false;
  }
  facts.identity.index = static_cast<std::uint64_t>(index.IndexNumber.QuadPart);
  return VolumeSerial(handle, facts.standard.Directory, path, facts.identity.volume);
}

// A user as the bytes of its security identifier: two are equal exactly when EqualSid says so.
using Owner = std::string;

// The user `sid` names; empty where it names none.
Owner UserOf(PSID sid) {
  return sid != nullptr && IsValidSid(sid) ? Owner(static_cast<const char*>(sid), GetLengthSid(sid)) : Owner();
}

// The owner of an open file or folder; empty where it can't be read.
Owner OwnerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool read = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                    nullptr, &descriptor) == ERROR_SUCCESS;
  const Owner found = read ? UserOf(owner) : Owner();
  LocalFree(descriptor);
  return found;
}

// The user this process runs as; empty where it can't be read.
Owner RunningUser() {
  KernelHandle token;
  alignas(TOKEN_USER) std::uint8_t buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD length = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()) ||
      !GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &length)) {
    return Owner();
  }
  return UserOf(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// A path as it reads without the "\\?\" form's prefix: "\\?\C:\x" as "C:\x",
// "\\?\UNC\server\x" as "\\server\x".
Text PlainForm(TextView path) {
  constexpr TextView kLong = u"\\\\?\\", kNetwork = u"UNC\\";
  if (!path.starts_with(kLong)) return Text(path);
  path.remove_prefix(kLong.size());
  return path.starts_with(kNetwork) ? u"\\\\" + Text(path.substr(kNetwork.size())) : Text(path);
}

// Two paths of one file, as Windows compares names: case aside, and whether
// they take the "\\?\" form.
bool SamePath(TextView a, TextView b) {
  const Text plainA = PlainForm(a), plainB = PlainForm(b);
  return CompareStringOrdinal(Wide(plainA), static_cast<int>(plainA.size()), Wide(plainB),
                              static_cast<int>(plainB.size()), TRUE) == CSTR_EQUAL;
}

// The open file's path with every link resolved: as the system gives it, or
// where it gives up (Wine does beyond MAX_PATH) as its drive leads to it.
bool ResolvedPath(HANDLE handle, Text& path) {
  HandleFacts facts;
  return FinalPath(handle, path) ||
         (DescribeHandle(handle, facts) && FinalPathThroughDrive(handle, facts.identity, path));
}

// A file or folder opened only to be looked at, through any links.
KernelHandle OpenToLookAt(const Text& path) {
  return KernelHandle(CreateFileW(Wide(SystemPath(path)), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// How much of the full path `full` is its root: "C:\" or "\\server\share\".
std::size_t RootLength(const Text& full) {
  if (!full.starts_with(u"\\\\")) return std::min<std::size_t>(3, full.size());
  std::size_t at = full.find(u'\\', 2);
  if (at != Text::npos) at = full.find(u'\\', at + 1);
  return at == Text::npos ? full.size() : at + 1;
}

// A link met on the way to the file of `target`, in the folder of `folder`, may
// be followed (link_rule.h). Windows names the owner of no link it shows as
// none, as Wine shows a Unix link: the link is taken for its folder's owner's,
// who made it or let it be made there.
bool MayFollowLinkIn(HANDLE folder, HANDLE target) {
  const Owner link = OwnerOf(folder), reached = OwnerOf(target);
  return !link.empty() && !reached.empty() && MayFollowLink(link, &reached, RunningUser());
}

// Whether the file open as `file` was reached by the path `asked` through no
// link but those the link rule lets be followed; `reached` is its path with
// every link resolved (ResolvedPath). Where that is the one asked there was
// none on the way; else each folder on the way is looked at in turn, to find
// where the path turns and by whose link, and what the last one leads to must
// be the file open, whatever was swapped in meanwhile.
bool ReachedByTheLinkRule(const Text& asked, HANDLE file, Text& reached) {
  const Text full = FullPath(asked);
  if (full.empty() || !ResolvedPath(file, reached)) return false;
  if (SamePath(reached, full)) return true;
  std::size_t start = RootLength(full);
  KernelHandle folder = OpenToLookAt(full.substr(0, start));
  Text folderPath;
  if (!folder || !ResolvedPath(folder.Get(), folderPath)) return false;
  while (start < full.size()) {
    const std::size_t end = std::min(full.find(u'\\', start), full.size());
    KernelHandle next = OpenToLookAt(full.substr(0, end));
    Text nextPath;
    if (!next || !ResolvedPath(next.Get(), nextPath)) return false;
    const Text straight = folderPath + (folderPath.ends_with(u'\\') ? u"" : u"\\") + full.substr(start, end - start);
    if (!SamePath(nextPath, straight) && !MayFollowLinkIn(folder.Get(), next.Get())) return false;
    folder = std::move(next);
    folderPath = std::move(nextPath);
    start = end + 1;
  }
  HandleFacts last, opened;
  return DescribeHandle(folder.Get(), last, folderPath) && DescribeHandle(file, opened, reached) &&
         last.identity == opened.identity;
}

// The attributes a page can carry that a new file lacks; read-only pages are not rewritten at all.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A file's owner, group and access list, as the system reports them.
class Security {
 public:
  Security() = default;
  Security(const Security&) = delete;  // the pointers point into its own descriptor
  Security& operator=(const Security&) = delete;
  // In one call where the descriptor fits the room first given: GetSecurityInfo
  // asks Wine's server twice, once for the size.
  bool Read(HANDLE file) {
    DWORD needed = 0;
    descriptor_.resize(512);
    while (
        !GetKernelObjectSecurity(file, kParts, descriptor_.data(), static_cast<DWORD>(descriptor_.size()), &needed)) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor_.size()) return false;
      descriptor_.resize(needed);
    }
    BOOL defaulted = FALSE, present = FALSE;
    DWORD revision = 0;
    if (!(GetSecurityDescriptorOwner(Descriptor(), &owner_, &defaulted) &&
          GetSecurityDescriptorGroup(Descriptor(), &group_, &defaulted) &&
          GetSecurityDescriptorDacl(Descriptor(), &present, &dacl_, &defaulted) &&
          GetSecurityDescriptorControl(Descriptor(), &control_, &revision))) {
      return false;
    }
    if (!present) dacl_ = nullptr;
    return true;
  }
  // Owner, group, access list and whether the list is protected, as bytes: two
  // files' records are the same exactly when their security is.
  std::string Record() const {
    std::string record = (control_ & SE_DACL_PROTECTED) ? "protected" : "handed down";
    const auto add = [&record](const void* part, std::size_t size) {
      if (part == nullptr) return void(record += " none");
      record += ' ' + std::to_string(size) + ' ';
      record.append(static_cast<const char*>(part), size);
    };
    add(owner_, owner_ ? GetLengthSid(owner_) : 0);
    add(group_, group_ ? GetLengthSid(group_) : 0);
    add(dacl_, dacl_ ? dacl_->AclSize : 0);
    return record;
  }
  // Whether every entry of its access list comes from its folder, as a new
  // file's would, or one lets everyone read (Wine makes an access list of a
  // file's mode, none handed down).
  bool HandedDownOrReadByEveryone() const {
    if (dacl_ == nullptr) return true;  // no list at all lets everyone in
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    bool handedDown = (control_ & SE_DACL_PROTECTED) == 0;
    for (DWORD k = 0; k < dacl_->AceCount; ++k) {
      void* entry = nullptr;
      if (!GetAce(dacl_, k, &entry)) return false;
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      handedDown = handedDown && (ace->Header.AceFlags & INHERITED_ACE) != 0;
      const auto sid = const_cast<DWORD*>(&ace->SidStart);
      if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (ace->Mask & FILE_READ_DATA) != 0 &&
          std::memcmp(GetSidIdentifierAuthority(sid), &world, sizeof world) == 0) {
        return true;
      }
    }
    return handedDown && dacl_->AceCount > 0;
  }
  // Whether its access list lets nobody into the file itself but `user` and
  // the system (whom Wine lets into every file); what it only hands down to
  // files made in a folder lets nobody into the folder.
  bool LetsInNobodyBut(PSID user) const {
    if (dacl_ == nullptr) return false;
    alignas(SID) std::uint8_t system[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof system;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size)) return false;
    for (DWORD k = 0; k < dacl_->AceCount; ++k) {
      void* entry = nullptr;
      if (!GetAce(dacl_, k, &entry)) return false;
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      const auto sid = const_cast<DWORD*>(&ace->SidStart);
      if ((ace->Header.AceFlags & INHERIT_ONLY_ACE) == 0 && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
          !EqualSid(sid, user) && !EqualSid(sid, system)) {
        return false;
      }
    }
    return true;
  }
  const ACL* Dacl() const { return dacl_; }
  // Its owner, as OwnerOf tells it.
  Owner OwnerId() const { return UserOf(owner_); }

 private:
  static constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR Descriptor() { return descriptor_.data(); }
  std::vector<std::uint8_t> descriptor_;  // holds the three below
  PSID owner_ = nullptr;
  PSID group_ = nullptr;
  PACL dacl_ = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control_ = 0;
};

// A file or folder the file system hands out open: its handle, and what was
// once asked of it. Under Wine every question put to a handle is a request to
// its server, some 30 us each (a page of 10 KB took 28, 20 once none was asked
// twice): so its path is the one it was found at or made by, and its security
// is read once, for the page the security it had as it was read (a change
// since shows in its ChangeTime, which the last look before its new file is
// moved over it compares).
struct OpenFile {
  OpenFile(KernelHandle opened, Text known) : handle(std::move(opened)), path(std::move(known)) {}
  KernelHandle handle;
  Text path;                           // with every link resolved, or as it was made; empty where not known
  std::unique_ptr<Security> security;  // once read
};

OpenFile& AsFile(std::intptr_t handle) { return *reinterpret_cast<OpenFile*>(handle); }
HANDLE AsHandle(std::intptr_t handle) { return AsFile(handle).handle.Get(); }
// The file system's handle for `file`, which Close gives back.
std::intptr_t Handing(std::unique_ptr<OpenFile> file) { return reinterpret_cast<std::intptr_t>(file.release()); }

// A new file this program made at `path`, where no file had that name: it is
// in the folder the path names (and on its volume).
std::intptr_t HandingMade(HANDLE created, const Text& path) {
  return Handing(std::make_unique<OpenFile>(KernelHandle(created), FullPath(Text(UpToFirstZero(path)))));
}

bool DescribeFile(const OpenFile& file, HandleFacts& facts) {
  return DescribeHandle(file.handle.Get(), facts, file.path);
}

bool FactsOf(const OpenFile& file, FileFacts& facts) {
  HandleFacts known;
  if (!DescribeFile(file, known)) return false;
  facts.identity = known.identity;
  facts.size = known.standard.EndOfFile.QuadPart;
  facts.modified = known.basic.LastWriteTime.QuadPart;
  facts.replaceable = known.standard.NumberOfLinks == 1;
  facts.changed = known.basic.ChangeTime.QuadPart;
  return true;
}

// Its security, read the first time it is asked for; null where it can't be.
const Security* SecurityOf(OpenFile& file) {
  if (!file.security) {
    auto read = std::make_unique<Security>();
    if (!read->Read(file.handle.Get())) return nullptr;
    file.security = std::move(read);
  }
  return file.security.get();
}

// A security descriptor, given to a file or folder as it is made, that lets
// one SID, its owner, in with `access` and nobody else (not even through
// entries its folder hands down). A folder's may hand down to the files made in
// it what the access list `handedDown` hands down to files, which lets nobody
// into the folder itself.
class OwnerAlone {
 public:
  OwnerAlone(const OwnerAlone&) = delete;  // the descriptor points into its own list
  OwnerAlone& operator=(const OwnerAlone&) = delete;
  OwnerAlone(PSID owner, DWORD access, const ACL* handedDown = nullptr) {
    const DWORD revision = handedDown ? std::max<DWORD>(ACL_REVISION, handedDown->AclRevision) : ACL_REVISION;
    list_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE +
                 (handedDown ? handedDown->AclSize : 0));
    made_ = InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
            InitializeAcl(Acl(), static_cast<DWORD>(list_.size()), revision) &&
            AddAccessAllowedAce(Acl(), revision, access, owner) && HandDown(handedDown, revision) &&
            SetSecurityDescriptorDacl(&descriptor_, TRUE, Acl(), FALSE) &&
            SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
            SetSecurityDescriptorOwner(&descriptor_, owner, FALSE);
  }
  bool Made() const { return made_; }
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  ACL* Acl() { return reinterpret_cast<ACL*>(list_.data()); }
  // The entries of `from` that files made in its folder get, as entries that
  // only files made in this folder get.
  bool HandDown(const ACL* from, DWORD revision) {
    for (DWORD k = 0; from != nullptr && k < from->AceCount; ++k) {
      void* entry = nullptr;
      if (!GetAce(const_cast<ACL*>(from), k, &entry)) return false;
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      if ((header->AceFlags & OBJECT_INHERIT_ACE) == 0) continue;
      std::vector<std::uint8_t> ace(static_cast<const std::uint8_t*>(entry),
                                    static_cast<const std::uint8_t*>(entry) + header->AceSize);
      auto& flags = reinterpret_cast<ACE_HEADER*>(ace.data())->AceFlags;
      flags = (flags & (OBJECT_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE)) | INHERIT_ONLY_ACE;
      if (!AddAce(Acl(), revision, MAXDWORD, ace.data(), header->AceSize)) return false;
    }
    return true;
  }
  std::vector<std::uint8_t> list_;  // the access list, which may be as long as the one handed down
  SECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_{sizeof attributes_, &descriptor_, FALSE};
  bool made_ = false;
};

// Wine gives a new file or folder the Unix mode it makes of the descriptor,
// and an entry for a SID of the process's own token opens the group's bits as
// well as the user's (0660 or 0770, less the umask: 0640 or 0750 as seen);
// only an entry for an owner from outside the token gives the user's bits alone
// (0600, 0700). So it is first made by `make(owner)` the owner's alone with
// OWNER RIGHTS for the owner, which Windows refuses as the owner of a new file,
// making nothing (ERROR_INVALID_OWNER); then, on Windows, the user's alone.
template <typename Make>
bool MadePrivately(Make&& make) {
  alignas(SID) std::uint8_t ownerRights[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof ownerRights;
  Owner user;
  return CreateWellKnownSid(WinCreatorOwnerRightsSid, nullptr, ownerRights, &size) &&
         (make(static_cast<PSID>(ownerRights)) ||
          (GetLastError() == ERROR_INVALID_OWNER && !(user = RunningUser()).empty() &&
           make(static_cast<PSID>(user.data()))));
}

// The file system as the Win32 file API reaches it; every file is a kernel handle.
class Win32FileSystem final : public FileSystem {
 public:
  bool IdentifyPath(const Text& path, FileIdentity& identity) override;
  bool MoveOver(const Text& from, const Text& to) override;
  bool MoveToFreeName(const Text& from, const Text& to) override;
  bool RemoveTemporary(const Text& path) override { return DeleteFileW(Wide(SystemPath(path))) != FALSE; }
  bool RemoveOwnLeftover(const Text& path) override;
  bool NameTaken(const Text& path) override;
  bool MakePrivateFolder(const Text& path) override;
  bool SomeNameHolds(const Text& folder, TextView part) override;

 private:
  // Whether it may be written is asked always: it decides how the file is opened.
  bool OpenForReading(const Text& path, bool, Handle& handle, Opening& opening) override;
  bool CreateOrTruncate(const Text& path, Handle& handle) override;
  bool CreateNew(const Text& path, Handle& handle) override;
  bool CreatePrivate(const Text& path, Handle& handle) override;
  bool Describe(Handle handle, FileFacts& facts) override;
  bool RealPath(Handle handle, Text& path) override;
  bool ReadKeepings(Handle handle, Keepings& keepings) override;
  bool CarryKeepings(Handle original, Handle made, Keepings& given) override;
  // The page is open sharing only reading: nobody else can hold it for writing.
  OtherWriters Writers(Handle) override { return OtherWriters::None; }
  bool NewFileNoMoreOpen(Handle handle) override;
  bool Flush(Handle handle) override { return FlushFileBuffers(AsHandle(handle)) != FALSE; }
  bool FlushAll(std::span<const Handle> handles) override;
  // A page that may be written is open for writing from the start.
  bool Truncate(Handle& handle, bool) override;
  std::int64_t ReadBlock(Handle handle, std::uint8_t* buffer, std::int64_t count) override;
  bool Rewind(Handle handle) override;
  bool Write(Handle handle, const std::uint8_t* bytes, std::size_t count) override;
  bool Skip(Handle handle, std::int64_t count) override;
  bool Close(Handle handle) override { return std::unique_ptr<OpenFile>(&AsFile(handle))->handle.Reset(); }
  bool HoldOwnFolder(const Text& path, Handle& handle, FileIdentity& identity, Text& reach) override;
  bool ReleaseFolder(Handle handle, const Text& path) override;
};

}  // namespace

FileSystem& PlatformFileSystem() {
  static Win32FileSystem files;
  return files;
}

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
  if (!SearchHandle(FindFirstFileW(Wide(SystemPath(trimmed)), &found))) return kSizeOfNothing;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kSizeOfFolder;
  return (static_cast<std::int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

bool Win32FileSystem::IdentifyPath(const Text& path, FileIdentity& identity) {
  // No access asked for, only the facts; backup semantics let a folder open too.
  const KernelHandle handle(CreateFileW(Wide(SystemPath(path)), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return false;
  HandleFacts facts;
  const bool known = DescribeHandle(handle.Get(), facts);
  if (known) identity = facts.identity;
  return known;
}

// Windows flushes one file at a time, each call waiting for the disk; calls
// made together share their waits (under Wine each is an fsync, and the
// file system commits those that come together in one journal commit).
bool Win32FileSystem::FlushAll(std::span<const Handle> handles) {
  constexpr std::size_t kFlushers = 8;
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> all = true;
  const auto flush = [&] {
    for (std::size_t k; (k = next++) < handles.size();) {
      if (!Flush(handles[k])) all = false;
    }
  };
  {
    std::vector<std::jthread> flushers;
    try {
      while (flushers.size() + 1 < std::min(kFlushers, handles.size())) flushers.emplace_back(flush);
    } catch (const std::system_error&) {
      // fewer threads, the same flushes
    }
    flush();
  }
  return all;
}

namespace {

// Gives the file `from` the name `to` in one step, replacing a file of that
// name only where `replace`: as MoveFileExW does, the name `from` itself (a
// link is moved, not followed), through a handle that asks only for that.
// Under Wine MoveFileExW asks its server for the file's facts too, and took
// 0.23 to 0.27 ms a move where this takes 0.18.
bool Rename(const Text& from, const Text& to, bool replace) {
  const KernelHandle moved(CreateFileW(Wide(SystemPath(from)), DELETE | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const Text target = SystemPath(to);
  const DWORD bytes = static_cast<DWORD>(target.size() * sizeof(char16_t));
  std::vector<std::uint8_t> room(sizeof(FILE_RENAME_INFO) + bytes);  // the name's terminating zero among them
  auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
  rename->ReplaceIfExists = replace;
  rename->FileNameLength = bytes;
  std::memcpy(rename->FileName, target.data(), bytes);
  return moved && SetFileInformationByHandle(moved.Get(), FileRenameInfo, room.data(), static_cast<DWORD>(room.size()));
}

}  // namespace

bool Win32FileSystem::MoveOver(const Text& from, const Text& to) {
  // One rename that replaces the name: the page is never missing from it, as
  // it is meanwhile when the old file is first renamed aside.
  return Rename(from, to, true);
}

bool Win32FileSystem::MoveToFreeName(const Text& from, const Text& to) { return Rename(from, to, false); }

bool Win32FileSystem::RemoveOwnLeftover(const Text& path) {
  const Text name(UpToFirstZero(path));
  // The link itself, if it is one: a reparse point is opened, not followed.
  const KernelHandle opened(CreateFileW(Wide(SystemPath(name)), READ_CONTROL | DELETE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // Nothing of that name (a missing name costs Wine a look through the whole folder: once is enough).
  if (!opened) return GetLastError() == ERROR_FILE_NOT_FOUND || !NameTaken(name);
  const HANDLE handle = opened.Get();
  BY_HANDLE_FILE_INFORMATION info;
  // Ours: owned by the user this process runs as.
  const Owner owner = OwnerOf(handle);
  const bool ours = GetFileInformationByHandle(handle, &info) && info.nNumberOfLinks == 1 &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                    GetFileType(handle) == FILE_TYPE_DISK && !owner.empty() && owner == RunningUser();
  FILE_DISPOSITION_INFO remove{TRUE};
  return ours && SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
}

bool Win32FileSystem::NameTaken(const Text& path) {
  return GetFileAttributesW(Wide(SystemPath(path))) != INVALID_FILE_ATTRIBUTES ||
         GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool Win32FileSystem::OpenForReading(const Text& path, bool, Handle& handle, Opening& opening) {
  const Text name(UpToFirstZero(path));
  // Others may go on reading, and deleting lets the replace put a new file in its
  // place; nobody else may write while we hold the content. Without
  // FILE_FLAG_BACKUP_SEMANTICS a directory does not open, as intended.
  constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
  KernelHandle opened(CreateFileW(Wide(SystemPath(name)), GENERIC_READ | GENERIC_WRITE, kSharing, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // The read-only attribute keeps the file from being written even where the
  // open for writing was let through (under Wine, by root, whom Linux lets write anything).
  FILE_BASIC_INFO basic;
  const bool writable = opened && GetFileInformationByHandleEx(opened.Get(), FileBasicInfo, &basic, sizeof basic) &&
                        !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
  if (!writable) {  // read-only or in use: it will get the can't-write message
    opened = KernelHandle(CreateFileW(Wide(SystemPath(name)), GENERIC_READ, kSharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  // Only a file on a disk: a pipe or a device (a name like COM1) could wait forever.
  Text reached;
  if (!opened || GetFileType(opened.Get()) != FILE_TYPE_DISK || !ReachedByTheLinkRule(name, opened.Get(), reached)) {
    return false;
  }
  auto file = std::make_unique<OpenFile>(std::move(opened), std::move(reached));
  if (!FactsOf(*file, opening.facts)) return false;
  opening.writable = writable;
  opening.realPath = file->path;
  handle = Handing(std::move(file));
  return true;
}

bool Win32FileSystem::CreateOrTruncate(const Text& path, Handle& handle) {
  const Text name(UpToFirstZero(path));
  HANDLE created = CreateFileW(Wide(SystemPath(name)), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    // A file we may write but not read still empties this way.
    created = CreateFileW(Wide(SystemPath(name)), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (created == INVALID_HANDLE_VALUE) return false;
  handle =
      Handing(std::make_unique<OpenFile>(KernelHandle(created), Text()));  // maybe an existing file, through a link
  return true;
}

namespace {

// A file of its own security, or of its folder's where `security` is null.
bool CreateNewFile(const Text& path, SECURITY_ATTRIBUTES* security, HANDLE& created) {
  created = CreateFileW(Wide(SystemPath(path)), GENERIC_READ | GENERIC_WRITE, 0, security, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return created != INVALID_HANDLE_VALUE;
}

// A new file that lets `owner` in alone.
bool CreateOwnersAlone(const Text& path, PSID owner, HANDLE& created) {
  OwnerAlone security(owner, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE);
  return security.Made() && CreateNewFile(path, security.Attributes(), created);
}

}  // namespace

bool Win32FileSystem::CreateNew(const Text& path, Handle& handle) {
  HANDLE created;
  if (!CreateNewFile(path, nullptr, created)) return false;
  handle = HandingMade(created, path);
  return true;
}

bool Win32FileSystem::CreatePrivate(const Text& path, Handle& handle) {
  HANDLE created;
  const bool made = MadePrivately([&](PSID owner) { return CreateOwnersAlone(path, owner, created); });
  if (made) handle = HandingMade(created, path);
  return made;
}

// A file made in it gets what one made beside it would get: what its folder
// hands down to files. (Under Wine, the mode a new file gets anyway.)
bool Win32FileSystem::MakePrivateFolder(const Text& path) {
  const Text name(UpToFirstZero(path));
  const std::size_t separator = name.find_last_of(u"\\/");
  const KernelHandle folder = OpenToLookAt(separator == Text::npos ? Text(u".") : name.substr(0, separator + 1));
  Security handing;
  const ACL* handedDown = folder && handing.Read(folder.Get()) ? handing.Dacl() : nullptr;
  return MadePrivately([&](PSID owner) {
    OwnerAlone security(owner, FILE_ALL_ACCESS, handedDown);
    return security.Made() && CreateDirectoryW(Wide(SystemPath(name)), security.Attributes()) != FALSE;
  });
}

bool Win32FileSystem::SomeNameHolds(const Text& folder, TextView part) {
  WIN32_FIND_DATAW found;
  const SearchHandle search(FindFirstFileExW(Wide(SystemPath(folder + u"*" + Text(part) + u"*")), FindExInfoBasic,
                                             &found, FindExSearchNameMatch, nullptr, 0));
  return search || GetLastError() != ERROR_FILE_NOT_FOUND;
}

// Held sharing no deletion, so that on Windows it can't be renamed or removed
// meanwhile, and opened as a reparse point, which is then refused. Under Wine a
// Unix link to a folder is opened as the folder it leads to: its path tells.
// Under Wine too, an owner's group bits show in no access list.
bool Win32FileSystem::HoldOwnFolder(const Text& path, Handle& handle, FileIdentity& identity, Text& reach) {
  const Text name(UpToFirstZero(path));
  KernelHandle held(CreateFileW(Wide(SystemPath(name)), READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  HandleFacts facts;
  Text reached;
  Security security;
  Owner user;
  if (!held || !ResolvedPath(held.Get(), reached) || !SamePath(reached, name) ||
      !DescribeHandle(held.Get(), facts, reached) || !facts.standard.Directory ||
      (facts.basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || (user = RunningUser()).empty() ||
      !security.Read(held.Get()) || security.OwnerId() != user || !security.LetsInNobodyBut(user.data())) {
    return false;
  }
  identity = facts.identity;
  reach = name;
  handle = Handing(std::make_unique<OpenFile>(std::move(held), std::move(reached)));
  return true;
}

// Removed through the handle held, so that it is that folder, and only where
// it is empty.
bool Win32FileSystem::ReleaseFolder(Handle handle, const Text&) {
  const std::unique_ptr<OpenFile> held(&AsFile(handle));
  FILE_DISPOSITION_INFO remove{TRUE};
  return SetFileInformationByHandle(held->handle.Get(), FileDispositionInfo, &remove, sizeof remove) &&
         held->handle.Reset();
}

bool Win32FileSystem::Describe(Handle handle, FileFacts& facts) { return FactsOf(AsFile(handle), facts); }

// A new file gets its folder's security: no more open than the page where the
// page's comes from its folder too, or lets everyone read it anyway.
bool Win32FileSystem::NewFileNoMoreOpen(Handle handle) {
  const Security* security = SecurityOf(AsFile(handle));
  return security && security->HandedDownOrReadByEveryone();
}

bool Win32FileSystem::RealPath(Handle handle, Text& path) { return ResolvedPath(AsHandle(handle), path); }

namespace {

// The attributes a file carries and its security, and their record. FileBasicInfo
// rather than GetFileInformationByHandle, which asks the volume for its serial
// number too: under Wine that took 0.39 ms a call, twice a page.
bool ReadKeepingsOf(OpenFile& file, FILE_BASIC_INFO& basic, Keepings& keepings) {
  const Security* security = nullptr;
  if (!GetFileInformationByHandleEx(file.handle.Get(), FileBasicInfo, &basic, sizeof basic) ||
      !(security = SecurityOf(file))) {
    return false;
  }
  keepings.record = std::to_string(basic.FileAttributes & kCarriedAttributes) + ' ' + security->Record();
  return true;
}

}  // namespace

bool Win32FileSystem::ReadKeepings(Handle handle, Keepings& keepings) {
  FILE_BASIC_INFO basic;
  return ReadKeepingsOf(AsFile(handle), basic, keepings);
}

bool Win32FileSystem::CarryKeepings(Handle original, Handle made, Keepings& given) {
  // The security is not given, only compared by the keepings: Wine reports
  // what was set on a file, not the permissions the file then has. A page
  // whose security a new file in its folder does not have from the start is
  // written in place.
  FILE_BASIC_INFO wanted;
  if (!ReadKeepingsOf(AsFile(original), wanted, given)) return false;
  // The creation time where the file system keeps one it lets us set; no
  // other time is touched (zero leaves it be).
  FILE_BASIC_INFO basic{};
  basic.CreationTime = wanted.CreationTime;
  basic.FileAttributes =
      (wanted.FileAttributes & kCarriedAttributes) ? wanted.FileAttributes & kCarriedAttributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(AsHandle(made), FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool Win32FileSystem::Truncate(Handle& handle, bool) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(AsHandle(handle), start, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(handle));
}

std::int64_t Win32FileSystem::ReadBlock(Handle handle, std::uint8_t* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle), buffer + done, want, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool Win32FileSystem::Rewind(Handle handle) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(AsHandle(handle), start, nullptr, FILE_BEGIN) != FALSE;
}

bool Win32FileSystem::Write(Handle handle, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 30));
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle), bytes, want, &put, nullptr) || put == 0) return false;
    bytes += put;
    count -= put;
  }
  return true;
}

bool Win32FileSystem::Skip(Handle handle, std::int64_t count) {
  LARGE_INTEGER distance;
  distance.QuadPart = count;
  return SetFilePointerEx(AsHandle(handle), distance, nullptr, FILE_CURRENT) != FALSE;
}
