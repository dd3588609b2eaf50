// File access over POSIX descriptors. Paths are Text; they reach the system as
// the exact bytes of the name (see posix_path.h).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "file_access.h"
#include "posix_path.h"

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

// No extended attributes (ACLs among them), or a file system that keeps none.
bool HasNoExtendedAttributes(int fd) {
  const ssize_t length = flistxattr(fd, nullptr, 0);
  return length == 0 || (length < 0 && errno == ENOTSUP);
}

}  // namespace

std::int64_t QueryFileSize(const Text& path) {
  std::string bytes;
  if (!NativeBytes(path, bytes) || bytes.empty()) return kSizeOfNothing;
  DropTrailingSeparators(bytes);
  struct stat info;
  if (stat(bytes.c_str(), &info) != 0) return kSizeOfNothing;  // stat follows links, as Windows does
  if (S_ISDIR(info.st_mode)) return kSizeOfFolder;
  return static_cast<std::int64_t>(info.st_size);
}

bool IdentifyPath(const Text& path, FileIdentity& identity) {
  std::string bytes;
  struct stat info;
  if (!NativeBytes(path, bytes) || stat(bytes.c_str(), &info) != 0) return false;
  identity = IdentityOf(info);
  return true;
}

bool MoveOver(const Text& from, const Text& to) {
  std::string fromBytes, toBytes;
  return NativeBytes(from, fromBytes) && NativeBytes(to, toBytes) && rename(fromBytes.c_str(), toBytes.c_str()) == 0;
}

bool RemoveTemporary(const Text& path) {
  std::string bytes;
  return NativeBytes(path, bytes) && unlink(bytes.c_str()) == 0;
}

bool File::OpenForReading(const Text& path) {
  CloseFile();
  std::string bytes;
  struct stat info;
  // Only a regular file is opened at all: opening a device can act on it, and
  // reading a FIFO waits for a writer.
  if (!NativeBytes(path, bytes) || stat(bytes.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // O_NONBLOCK keeps whatever was swapped in meanwhile from hanging the open; it is cleared again below.
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(bytes.c_str(), O_RDWR | kFlags);
  writable_ = fd >= 0;
  if (fd < 0) fd = open(bytes.c_str(), O_RDONLY | kFlags);  // read-only: it will get the can't-write message
  if (fd < 0) return false;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    writable_ = false;
    return false;
  }
  handle_ = fd;
  return true;
}

bool File::CreateOrTruncate(const Text& path) {
  CloseFile();
  std::string bytes;
  if (!NativeBytes(path, bytes)) return false;
  int fd = open(bytes.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fd = open(bytes.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);  // an existing write-only file
  if (fd < 0) return false;
  handle_ = fd;
  writable_ = true;
  return true;
}

bool File::CreateNew(const Text& path) {
  CloseFile();
  std::string bytes;
  if (!NativeBytes(path, bytes)) return false;
  // Private until TakeOwnerAndModeOf gives it the original's permissions.
  const int fd = open(bytes.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  handle_ = fd;
  writable_ = true;
  return true;
}

bool File::Describe(FileFacts& facts) const {
  struct stat info;
  if (handle_ < 0 || fstat(Descriptor(handle_), &info) != 0) return false;
  facts.identity = IdentityOf(info);
  facts.size = static_cast<std::int64_t>(info.st_size);
  facts.modified = Nanoseconds(info.st_mtim);
  facts.changed = Nanoseconds(info.st_ctim);
  facts.replaceable = info.st_nlink == 1 && HasNoExtendedAttributes(Descriptor(handle_));
  return true;
}

bool File::RealPath(Text& path) const {
  if (handle_ < 0) return false;
  // The kernel's own record of the open file's path, links resolved.
  const std::string link = "/proc/self/fd/" + std::to_string(handle_);
  std::string bytes(4096, '\0');
  const ssize_t length = readlink(link.c_str(), bytes.data(), bytes.size());
  if (length <= 0 || static_cast<std::size_t>(length) == bytes.size()) return false;
  bytes.resize(static_cast<std::size_t>(length));
  path = TextOfNativePath(bytes);
  return true;
}

bool File::TakeOwnerAndModeOf(const File& original) {
  struct stat info;
  // The owner first: a change of owner clears the set-user-ID bits again.
  return handle_ >= 0 && fstat(Descriptor(original.handle_), &info) == 0 &&
         fchown(Descriptor(handle_), info.st_uid, info.st_gid) == 0 &&
         fchmod(Descriptor(handle_), info.st_mode & 07777) == 0;
}

bool File::Empty() {
  return handle_ >= 0 && ftruncate(Descriptor(handle_), 0) == 0 && lseek(Descriptor(handle_), 0, SEEK_SET) == 0;
}

std::int64_t File::ReadBlock(std::uint8_t* buffer, std::int64_t count) {
  if (handle_ < 0) return -1;
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t got = read(Descriptor(handle_), buffer + done, static_cast<std::size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool File::Write(const std::uint8_t* bytes, std::size_t count) {
  if (handle_ < 0) return false;
  while (count > 0) {
    const ssize_t put = write(Descriptor(handle_), bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

bool File::Skip(std::int64_t count) { return handle_ >= 0 && lseek(Descriptor(handle_), count, SEEK_CUR) >= 0; }

bool File::CloseFile() {
  writable_ = false;
  if (handle_ < 0) return true;
  // Writes go straight to the descriptor, so close is the last place an error
  // (a full disk on a network share, say) can show up.
  const int result = close(Descriptor(handle_));
  handle_ = -1;
  return result == 0;
}
