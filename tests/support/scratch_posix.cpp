#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "native_path_posix.h"
#include "support/scratch.h"

const char16_t kSeparator = u'/';

namespace {

std::string Native(TextView path) {
  std::string bytes;
  if (!NativePathOf(path, bytes)) std::abort();  // a test built an impossible path
  return bytes;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

bool WriteAt(const Text& path, std::int64_t size, std::string_view tail) {
  const int fd = open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, size - static_cast<std::int64_t>(tail.size())) == 0 && lseek(fd, 0, SEEK_END) >= 0 &&
                  write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
  return close(fd) == 0 && ok;
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quimbly-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = TextOfNativePath(pattern);
}

ScratchDir::~ScratchDir() {
  if (Made()) nftw(Native(path_).c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool WriteBytes(const Text& path, std::string_view bytes) {
  return WriteAt(path, static_cast<std::int64_t>(bytes.size()), bytes);
}

std::optional<std::string> ReadBytes(const Text& path) {
  const int fd = open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  if (got < 0) return std::nullopt;
  return bytes;
}

bool MakeDirectory(const Text& path) { return mkdir(Native(path).c_str(), 0755) == 0; }

bool RemoveFile(const Text& path) { return unlink(Native(path).c_str()) == 0; }

bool MakeSparseFile(const Text& path, std::int64_t size, std::string_view tail) { return WriteAt(path, size, tail); }

bool MakeSparseFileEndingInAHole(const Text& path, std::string_view head, std::int64_t size) {
  return WriteAt(path, static_cast<std::int64_t>(head.size()), head) && truncate(Native(path).c_str(), size) == 0;
}

bool AppendBytes(const Text& path, std::string_view bytes) {
  const int fd = open(Native(path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

std::optional<std::int64_t> ModificationTime(const Text& path) {
  struct stat info;
  if (stat(Native(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::optional<std::int64_t> ChangeTime(const Text& path) {
  struct stat info;
  if (stat(Native(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

bool SetModificationTime(const Text& path, std::int64_t time) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time / 1000000000, time % 1000000000}};
  return utimensat(AT_FDCWD, Native(path).c_str(), times, 0) == 0;
}

bool MoveFileOver(const Text& from, const Text& to) { return rename(Native(from).c_str(), Native(to).c_str()) == 0; }

bool MakeHardLink(const Text& existing, const Text& link) {
  return ::link(Native(existing).c_str(), Native(link).c_str()) == 0;
}

bool MakeSymbolicLink(const Text& target, const Text& link) {
  return symlink(Native(target).c_str(), Native(link).c_str()) == 0;
}

bool IsSymbolicLink(const Text& path) {
  struct stat info;
  return lstat(Native(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::vector<Text> FolderNames(const Text& folder) {
  std::vector<Text> names;
  DIR* dir = opendir(Native(folder).c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(TextOfNativePath(name));
  }
  closedir(dir);
  return names;
}

std::optional<std::uint64_t> FileNumber(const Text& path) {
  struct stat info;
  if (stat(Native(path).c_str(), &info) != 0) return std::nullopt;
  return info.st_ino;
}

std::optional<unsigned> PermissionBits(const Text& path) {
  struct stat info;
  if (stat(Native(path).c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 0777;
}

bool SetPermissionBits(const Text& path, unsigned bits) { return chmod(Native(path).c_str(), bits) == 0; }

bool PermissionsApply() { return geteuid() != 0; }

NonRegularFiles::NonRegularFiles(const Text& folder) {
  const Text fifo = JoinPath(folder, u"fifo.htm");
  if (mkfifo(Native(fifo).c_str(), 0644) != 0) std::abort();
  // A writer that never writes nor closes: reading would wait for it forever.
  handles_.push_back(open(Native(fifo).c_str(), O_RDWR | O_CLOEXEC));
  paths_.push_back(fifo);

  const Text socketPath = JoinPath(folder, u"socket.htm");
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketBytes = Native(socketPath);
  if (socketBytes.size() >= sizeof address.sun_path) std::abort();
  socketBytes.copy(address.sun_path, socketBytes.size());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
  handles_.push_back(listener);
  paths_.push_back(socketPath);

  paths_.push_back(u"/dev/null");
}

NonRegularFiles::~NonRegularFiles() {
  for (const std::intptr_t handle : handles_) close(static_cast<int>(handle));
}

std::vector<Text> RootPaths() { return {u"/", u"//"}; }

Text FromHostPath(const std::string& hostPath) { return TextOfNativePath(hostPath); }

namespace {

bool SetImmutable(const Text& path, bool on) {
  const int fd = open(Native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

bool TakePermissions(const Text& path, mode_t kept) { return PermissionsApply() && SetPermissionBits(path, kept); }

}  // namespace

FileBlocker::FileBlocker(const Text& path, What what) : path_(path) {
  if (what == Writing && SetImmutable(path, true)) {
    handle_ = 0;  // immutable
    engaged_ = true;
  } else if (TakePermissions(path, what == Writing ? 0444 : 0)) {
    handle_ = 1;  // permissions taken
    engaged_ = true;
  }
}

FileBlocker::~FileBlocker() {
  if (!engaged_) return;
  if (handle_ == 0) {
    SetImmutable(path_, false);
  } else {
    SetPermissionBits(path_, 0644);
  }
}

std::optional<std::string> FileKeepings(const Text& path) {
  const std::string native = Native(path);
  struct stat info;
  if (stat(native.c_str(), &info) != 0) return std::nullopt;
  std::string line =
      std::to_string(info.st_uid) + ':' + std::to_string(info.st_gid) + ' ' + std::to_string(info.st_mode & 07777);
  std::string names(65536, '\0');
  const ssize_t length = listxattr(native.c_str(), names.data(), names.size());
  std::map<std::string, std::string> attributes;
  for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::string(names.c_str() + at).size()) + 1) {
    const char* name = names.c_str() + at;
    std::string value(65536, '\0');
    const ssize_t got = getxattr(native.c_str(), name, value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    attributes[name] = value;
  }
  for (const auto& [name, value] : attributes) line += ' ' + name + '=' + value;
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  int flags = 0;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
    line += " flags=" + std::to_string(flags & FS_FL_USER_MODIFIABLE);
  if (fd >= 0) close(fd);
  return line;
}

bool SetExtendedAttribute(const Text& path, const char* name, std::string_view value) {
  return setxattr(Native(path).c_str(), name, value.data(), value.size(), 0) == 0;
}

bool GiveToOwner(const Text& path, unsigned owner, unsigned group) {
  return geteuid() == 0 && chown(Native(path).c_str(), owner, group) == 0;
}

bool SetNoDumpFlag(const Text& path) {
  const int fd = open(Native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_NODUMP_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

bool SetHiddenAndSystem(const Text&) { return false; }

HeldOpen::HeldOpen(const Text& path, What what) {
  handle_ = open(Native(path).c_str(), (what == Writing ? O_WRONLY | O_APPEND : O_RDONLY) | O_CLOEXEC);
}

HeldOpen::~HeldOpen() {
  if (handle_ != -1) close(static_cast<int>(handle_));
}

bool HeldOpen::Append(std::string_view bytes) {
  return handle_ != -1 &&
         write(static_cast<int>(handle_), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
