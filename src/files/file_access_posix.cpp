// File access over POSIX descriptors. Paths are Text; they reach the system as
// the exact bytes of the name (see native_path_posix.h).

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_access.h"
#include "link_rule.h"
#include "native_path_posix.h"

const char16_t kRealPathSeparator = u'/';

namespace {

// The bytes of `path` up to its first zero unit; false when it names no byte string.
bool NativeBytes(const Text& path, std::string& bytes) { return NativePathOf(UpToFirstZero(path), bytes); }

// Trailing '/' are ignored, but "/" itself stays the root.
void DropTrailingSeparators(std::string& bytes) {
  while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();
}

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileFacts FactsOf(const struct stat& info) {
  FileFacts facts;
  facts.identity = IdentityOf(info);
  facts.size = static_cast<std::int64_t>(info.st_size);
  facts.modified = Nanoseconds(info.st_mtim);
  facts.changed = Nanoseconds(info.st_ctim);
  facts.replaceable = info.st_nlink == 1;
  return facts;
}

// The kernel's name for an open descriptor: opening it opens the same file again.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file's extended attributes by name, its access list (system.posix_acl_access) among them.
using Attributes = std::map<std::string, std::string>;

// What `read` (flistxattr or fgetxattr, given room and its size) reads, into
// `bytes`: in one call where it fits the room first given, as lists and values
// mostly do, else in as much room as the file system then says it needs (the
// list may grow between the two calls: then again). False with errno as the
// call left it.
template <typename Read>
bool ReadXattr(std::string& bytes, Read&& read) {
  constexpr std::size_t kFirstRoom = 1024;
  bytes.resize(kFirstRoom);
  for (;;) {
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0) return bytes.resize(static_cast<std::size_t>(got)), true;
    if (errno != ERANGE) return false;
    const ssize_t needed = read(nullptr, 0);
    if (needed < 0) return false;
    bytes.resize(std::max(static_cast<std::size_t>(needed), 2 * bytes.size()));
  }
}

// All of them; none on a file system that keeps none.
bool ReadAttributes(int fd, Attributes& attributes) {
  attributes.clear();
  std::string names;
  if (!ReadXattr(names, [fd](char* room, std::size_t size) { return flistxattr(fd, room, size); })) {
    return errno == ENOTSUP;
  }
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value;
    if (!ReadXattr(value, [&](char* room, std::size_t size) { return fgetxattr(fd, name.c_str(), room, size); })) {
      return false;
    }
    attributes[name] = std::move(value);
  }
  return true;
}

// Makes the file's attributes exactly `wanted`: what it has besides (an access
// list inherited from the folder's default one, say) goes.
bool WriteAttributes(int fd, const Attributes& wanted) {
  Attributes had;
  if (!ReadAttributes(fd, had)) return false;
  for (const auto& [name, value] : had) {
    if (!wanted.contains(name) && fremovexattr(fd, name.c_str()) != 0) return false;
  }
  for (const auto& [name, value] : wanted) {
    const auto old = had.find(name);
    if ((old == had.end() || old->second != value) && fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return true;
}

// The flags a user sets with chattr (no dump, no atime, ...); the rest are the file system's own.
constexpr int kUserFlags = FS_FL_USER_MODIFIABLE;

// The file's user flags; none where the file system keeps no flags.
bool ReadFlags(int fd, int& flags) {
  flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return flags &= kUserFlags, true;
  return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL;
}

bool WriteFlags(int fd, int wanted) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return wanted == 0;
  const int changed = (flags & ~kUserFlags) | wanted;
  return changed == flags || ioctl(fd, FS_IOC_SETFLAGS, &changed) == 0;
}

// A descriptor of our own, closed however the code leaves.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~OwnedDescriptor() { Reset(); }
  explicit operator bool() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMostLinks = 40;

OwnedDescriptor WalkPath(int folder, const std::string& path, int& linksLeft);

// The link open (O_PATH) as `link`, found in the folder `folder`, resolved from
// there: what it leads to, where the link rule lets it be followed.
OwnedDescriptor FollowLink(int folder, const OwnedDescriptor& link, const struct stat& linkInfo, int& linksLeft) {
  std::string target(PATH_MAX, '\0');  // st_size is 0 for the kernel's own links (/proc)
  const ssize_t length = readlinkat(link.Get(), "", target.data(), target.size());
  if (--linksLeft < 0 || length <= 0 || static_cast<std::size_t>(length) >= target.size()) return OwnedDescriptor();
  target.resize(static_cast<std::size_t>(length));
  OwnedDescriptor reached = WalkPath(folder, target, linksLeft);
  struct stat info;
  if (!reached || fstat(reached.Get(), &info) != 0 || !MayFollowLink(linkInfo.st_uid, &info.st_uid, geteuid())) {
    return OwnedDescriptor();
  }
  return reached;
}

// What `path` names from the folder `folder` on, where no link stands
// anywhere on the way, in one call: the kernel looks the whole path up and
// refuses any link it meets (openat2, RESOLVE_NO_SYMLINKS). Empty where it
// met one, found nothing or has no such call.
OwnedDescriptor LookStraight(int folder, const std::string& path) {
  open_how how = {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return OwnedDescriptor(static_cast<int>(syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how)));
}

// What `path` names, from the folder `folder` on, as a descriptor that opens
// nothing (O_PATH). The kernel follows no link on the way: where one stands
// on it, the path is walked one name at a time, and each link met, in any
// component, is judged by the link rule and resolved the same way, so what is
// checked is what is reached, whatever is swapped in meanwhile. Where none
// does, the kernel's one look finds what this walk would.
OwnedDescriptor WalkPath(int folder, const std::string& path, int& linksLeft) {
  if (OwnedDescriptor straight = LookStraight(folder, path)) return straight;
  constexpr int kLook = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  OwnedDescriptor at(openat(folder, path.starts_with('/') ? "/" : ".", kLook | O_DIRECTORY));
  for (std::size_t start = 0; at && start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string name(path.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    OwnedDescriptor next(openat(at.Get(), name.c_str(), kLook));
    struct stat info;
    if (!next || fstat(next.Get(), &info) != 0) return OwnedDescriptor();
    if (S_ISLNK(info.st_mode)) next = FollowLink(at.Get(), next, info, linksLeft);
    at = std::move(next);
  }
  return at;
}

// The regular file `path` names, found as WalkPath finds it, with what fstat
// tells of it; `bytes` are the path's. `straight`: no link was on the way.
OwnedDescriptor FindRegularFile(const Text& path, std::string& bytes, struct stat& info, bool& straight) {
  int linksLeft = kMostLinks;
  // A path that ends in '/' names a folder, which is no page.
  if (!NativeBytes(path, bytes) || bytes.empty() || bytes.back() == '/') return OwnedDescriptor();
  OwnedDescriptor found = WalkPath(AT_FDCWD, bytes, linksLeft);
  // Only a regular file is opened at all: opening a device can act on it, and
  // reading a FIFO waits for a writer.
  if (!found || fstat(found.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return OwnedDescriptor();
  straight = linksLeft == kMostLinks;
  return found;
}

// What CarryKeepings carries, as one file has it.
struct NativeKeepings {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  Attributes attributes;
  int flags = 0;
};

bool ReadNativeKeepings(int fd, NativeKeepings& keepings) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  keepings.owner = info.st_uid;
  keepings.group = info.st_gid;
  keepings.mode = info.st_mode & 07777;
  return ReadAttributes(fd, keepings.attributes) && ReadFlags(fd, keepings.flags);
}

// One line that two files share exactly when their keepings are the same: each
// attribute's value goes with its length, as values may hold any byte.
std::string RecordOf(const NativeKeepings& keepings) {
  std::string record = std::to_string(keepings.owner) + ' ' + std::to_string(keepings.group) + ' ' +
                       std::to_string(keepings.mode) + ' ' + std::to_string(keepings.flags);
  for (const auto& [name, value] : keepings.attributes) {
    record += ' ' + name + ' ' + std::to_string(value.size()) + ' ' + value;
  }
  return record;
}

// The file system as POSIX calls reach it; every file is a descriptor.
class PosixFileSystem final : public FileSystem {
 public:
  bool IdentifyPath(const Text& path, FileIdentity& identity) override;
  bool MoveOver(const Text& from, const Text& to) override;
  bool MoveToFreeName(const Text& from, const Text& to) override;
  bool RemoveTemporary(const Text& path) override;
  bool RemoveOwnLeftover(const Text& path) override;
  bool NameTaken(const Text& path) override;
  // Found as an open finds it, and looked at without opening it.
  bool DescribePath(const Text& path, FileFacts& facts) override;
  bool MakePrivateFolder(const Text& path) override;
  bool SomeNameHolds(const Text& folder, TextView part) override;

 private:
  bool OpenForReading(const Text& path, bool askWritable, Handle& handle, Opening& opening) override;
  bool CreateOrTruncate(const Text& path, Handle& handle) override;
  bool CreateNew(const Text& path, Handle& handle) override;
  // CreateNew's file is its maker's alone already.
  bool CreatePrivate(const Text& path, Handle& handle) override { return CreateNew(path, handle); }
  bool Describe(Handle handle, FileFacts& facts) override;
  bool RealPath(Handle handle, Text& path) override;
  bool ReadKeepings(Handle handle, Keepings& keepings) override;
  bool CarryKeepings(Handle original, Handle made, Keepings& given) override;
  OtherWriters Writers(Handle handle) override;
  // A new file is its maker's alone (0600) until the page's mode is carried onto it.
  bool NewFileNoMoreOpen(Handle) override { return true; }
  bool Flush(Handle handle) override { return fsync(Descriptor(handle)) == 0; }
  bool FlushAll(std::span<const Handle> handles) override;
  bool Truncate(Handle& handle, bool writing) override;
  std::int64_t ReadBlock(Handle handle, std::uint8_t* buffer, std::int64_t count) override;
  bool Rewind(Handle handle) override { return lseek(Descriptor(handle), 0, SEEK_SET) == 0; }
  bool Write(Handle handle, const std::uint8_t* bytes, std::size_t count) override;
  bool Skip(Handle handle, std::int64_t count) override { return lseek(Descriptor(handle), count, SEEK_CUR) >= 0; }
  // Writes go straight to the descriptor, so close is the last place an error
  // (a full disk on a network share, say) can show up.
  bool Close(Handle handle) override { return close(Descriptor(handle)) == 0; }
  bool HoldOwnFolder(const Text& path, Handle& handle, FileIdentity& identity, Text& reach) override;
  bool ReleaseFolder(Handle handle, const Text& path) override;
};

}  // namespace

FileSystem& PlatformFileSystem() {
  static PosixFileSystem files;
  return files;
}

std::int64_t QueryFileSize(const Text& path) {
  std::string bytes;
  if (!NativeBytes(path, bytes) || bytes.empty()) return kSizeOfNothing;
  DropTrailingSeparators(bytes);
  struct stat info;
  if (stat(bytes.c_str(), &info) != 0) return kSizeOfNothing;  // stat follows links, as Windows does
  if (S_ISDIR(info.st_mode)) return kSizeOfFolder;
  return static_cast<std::int64_t>(info.st_size);
}

bool PosixFileSystem::IdentifyPath(const Text& path, FileIdentity& identity) {
  std::string bytes;
  struct stat info;
  if (!NativeBytes(path, bytes) || stat(bytes.c_str(), &info) != 0) return false;
  identity = IdentityOf(info);
  return true;
}

bool PosixFileSystem::MoveOver(const Text& from, const Text& to) {
  std::string fromBytes, toBytes;
  return NativeBytes(from, fromBytes) && NativeBytes(to, toBytes) && rename(fromBytes.c_str(), toBytes.c_str()) == 0;
}

bool PosixFileSystem::MoveToFreeName(const Text& from, const Text& to) {
  std::string fromBytes, toBytes;
  return NativeBytes(from, fromBytes) && NativeBytes(to, toBytes) &&
         renameat2(AT_FDCWD, fromBytes.c_str(), AT_FDCWD, toBytes.c_str(), RENAME_NOREPLACE) == 0;
}

bool PosixFileSystem::RemoveTemporary(const Text& path) {
  std::string bytes;
  return NativeBytes(path, bytes) && unlink(bytes.c_str()) == 0;
}

bool PosixFileSystem::RemoveOwnLeftover(const Text& path) {
  std::string bytes;
  struct stat info;
  if (!NativeBytes(path, bytes)) return false;
  if (lstat(bytes.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == geteuid() && unlink(bytes.c_str()) == 0;
}

bool PosixFileSystem::NameTaken(const Text& path) {
  std::string bytes;
  struct stat info;
  return !NativeBytes(path, bytes) || lstat(bytes.c_str(), &info) == 0 || errno != ENOENT;
}

// The user's alone (the umask only ever takes bits away). Files made in it
// get its default access list, if it has one, as they would beside it; their
// permissions are given them whole (CarryKeepings).
bool PosixFileSystem::MakePrivateFolder(const Text& path) {
  std::string bytes;
  if (!NativeBytes(path, bytes) || mkdir(bytes.c_str(), 0700) != 0) return false;
  // A default access list of the folder it is made in puts the list's own
  // bits in place of these: without the owner's search bit, nothing in it could
  // be reached. Set again, they are the owner's alone, the list's other
  // entries masked off.
  chmod(bytes.c_str(), 0700);
  return true;
}

bool PosixFileSystem::SomeNameHolds(const Text& folder, TextView part) {
  std::string bytes, wanted;
  if (!NativeBytes(folder, bytes) || !NativePathOf(part, wanted)) return true;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(bytes.c_str()), closedir);
  if (!dir) return true;
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    if (std::string_view(entry->d_name).find(wanted) != std::string_view::npos) return true;
  }
  return errno != 0;  // a listing cut short may have missed one
}

// Held as a descriptor (O_PATH, the link itself if it is one, which is then
// refused); its files are reached through the kernel's name for the
// descriptor, which leads to that folder wherever it is renamed to and
// whatever is put at its name meanwhile. Another user's folder, or one that
// lets others in (the group's bits show an access list's mask too), is not
// ours to write in, nor one whose files we could not reach.
bool PosixFileSystem::HoldOwnFolder(const Text& path, Handle& handle, FileIdentity& identity, Text& reach) {
  std::string bytes;
  struct stat info;
  if (!NativeBytes(path, bytes)) return false;
  OwnedDescriptor held(open(bytes.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!held || fstat(held.Get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 0777) != 0700) {
    return false;
  }
  identity = IdentityOf(info);
  reach = TextOfNativePath(DescriptorPath(held.Get()));
  handle = held.Release();
  return true;
}

// Removed only while its name still leads to the folder held, not following a
// link; a folder that holds anything stays.
bool PosixFileSystem::ReleaseFolder(Handle handle, const Text& path) {
  const OwnedDescriptor held(Descriptor(handle));
  std::string bytes;
  struct stat was, now;
  return NativeBytes(path, bytes) && fstat(held.Get(), &was) == 0 && lstat(bytes.c_str(), &now) == 0 &&
         IdentityOf(was) == IdentityOf(now) && rmdir(bytes.c_str()) == 0;
}

bool PosixFileSystem::DescribePath(const Text& path, FileFacts& facts) {
  std::string bytes;
  struct stat info;
  bool straight = false;
  if (!FindRegularFile(path, bytes, info, straight)) return false;
  facts = FactsOf(info);
  return true;
}

bool PosixFileSystem::OpenForReading(const Text& path, bool askWritable, Handle& handle, Opening& opening) {
  std::string bytes;
  struct stat info;
  bool straight = false;
  const OwnedDescriptor found = FindRegularFile(path, bytes, info, straight);
  if (!found) return false;
  // The file found, opened through its descriptor, whatever its path leads to by now.
  // Read-only: a descriptor of ours open for writing would count among the
  // page's writers (Writers), and only Truncate needs one.
  const int fd = open(DescriptorPath(found.Get()).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  handle = fd;
  // The same file, as it was found: taken before a byte of it is read.
  opening.facts = FactsOf(info);
  // Where no link was on the way, the path asked is the file's real one, where
  // the system takes it whole (a longer one is left to RealPath).
  if (straight && bytes.size() < PATH_MAX) opening.realPath = TextOfNativePath(bytes);
  // Asked of the file itself (read-only mounts and immutable files say no too),
  // and of its permissions, which root is not held to: a file nobody may write
  // is read-only to us too, as Windows keeps its read-only attribute. A
  // read-only file will get the can't-write message.
  opening.writable = askWritable && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
                     faccessat(AT_FDCWD, DescriptorPath(fd).c_str(), W_OK, AT_EACCESS) == 0;
  return true;
}

bool PosixFileSystem::CreateOrTruncate(const Text& path, Handle& handle) {
  std::string bytes;
  if (!NativeBytes(path, bytes)) return false;
  int fd = open(bytes.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fd = open(bytes.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);  // an existing write-only file
  if (fd < 0) return false;
  handle = fd;
  return true;
}

bool PosixFileSystem::CreateNew(const Text& path, Handle& handle) {
  std::string bytes;
  if (!NativeBytes(path, bytes)) return false;
  // Private until CarryKeepings gives it the original's permissions.
  const int fd = open(bytes.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  handle = fd;
  return true;
}

bool PosixFileSystem::Describe(Handle handle, FileFacts& facts) {
  struct stat info;
  if (fstat(Descriptor(handle), &info) != 0) return false;
  facts = FactsOf(info);
  return true;
}

// One file's flush waits for a commit of the file system's journal, 0.3 ms for
// a small file here (ext4), which is most of what a small page's rewrite
// costs; one flush of the whole file system (syncfs) commits a group at once.
bool PosixFileSystem::FlushAll(std::span<const Handle> handles) {
  if (handles.size() == 1) return Flush(handles.front());
  std::vector<dev_t> flushed;
  for (const Handle handle : handles) {
    struct stat info;
    if (fstat(Descriptor(handle), &info) != 0) return false;
    if (std::find(flushed.begin(), flushed.end(), info.st_dev) != flushed.end()) continue;
    if (syncfs(Descriptor(handle)) != 0) return false;
    flushed.push_back(info.st_dev);
  }
  return true;
}

bool PosixFileSystem::RealPath(Handle handle, Text& path) {
  // The kernel's own record of the open file's path, links resolved.
  const std::string link = DescriptorPath(Descriptor(handle));
  std::string bytes(4096, '\0');
  const ssize_t length = readlink(link.c_str(), bytes.data(), bytes.size());
  if (length <= 0 || static_cast<std::size_t>(length) == bytes.size()) return false;
  bytes.resize(static_cast<std::size_t>(length));
  path = TextOfNativePath(bytes);
  return true;
}

bool PosixFileSystem::ReadKeepings(Handle handle, Keepings& keepings) {
  NativeKeepings native;
  if (!ReadNativeKeepings(Descriptor(handle), native)) return false;
  keepings.record = RecordOf(native);
  return true;
}

bool PosixFileSystem::CarryKeepings(Handle original, Handle made, Keepings& given) {
  const int fd = Descriptor(made);
  NativeKeepings wanted;
  if (!ReadNativeKeepings(Descriptor(original), wanted)) return false;
  given.record = RecordOf(wanted);
  // The owner first, as a change of owner clears set-user-ID bits and
  // capabilities; the flags last, as some of them stop further changes.
  return fchown(fd, wanted.owner, wanted.group) == 0 && WriteAttributes(fd, wanted.attributes) &&
         fchmod(fd, wanted.mode) == 0 && WriteFlags(fd, wanted.flags);
}

OtherWriters PosixFileSystem::Writers(Handle handle) {
  // A read lease is refused exactly while someone has the file open for writing.
  // Only the owner (or a holder of CAP_LEASE) may ask for one, and not every
  // file system grants them: then nobody can tell.
  const int fd = Descriptor(handle);
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return OtherWriters::None;
  }
  return errno == EAGAIN ? OtherWriters::Some : OtherWriters::Unknown;
}

bool PosixFileSystem::Truncate(Handle& handle, bool writing) {
  if (!writing) {
    // The same file, open for writing this time: a handle that only read it is read-only.
    const int fd = open(DescriptorPath(Descriptor(handle)).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    close(Descriptor(handle));
    handle = fd;
  }
  return ftruncate(Descriptor(handle), 0) == 0 && lseek(Descriptor(handle), 0, SEEK_SET) == 0;
}

std::int64_t PosixFileSystem::ReadBlock(Handle handle, std::uint8_t* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t got = read(Descriptor(handle), buffer + done, static_cast<std::size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// A big write is sent on to the disk at once, without waiting for it, so that
// the flush before the file takes its page's name finds less left to write:
// on a page of 100 MB the flush then cost 0.05 s where it cost 0.09 s.
bool PosixFileSystem::Write(Handle handle, const std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t kSentOnBytes = 512 << 10;
  const bool big = count >= kSentOnBytes;
  while (count > 0) {
    const ssize_t put = write(Descriptor(handle), bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  if (big) sync_file_range(Descriptor(handle), 0, 0, SYNC_FILE_RANGE_WRITE);  // only a hint: its result is not needed
  return true;
}
