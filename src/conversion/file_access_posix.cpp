// File access over POSIX descriptors. Paths are Text; they reach the system as
// the exact bytes of the name (see posix_path.h).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_access.h"
#include "posix_path.h"

namespace {

// The bytes of `path` up to its first zero unit; false when it names no byte string.
bool NativeBytes(const Text& path, std::string& bytes) { return NativePathOf(UpToFirstZero(path), bytes); }

// Trailing '/' are ignored, but "/" itself stays the root.
void DropTrailingSeparators(std::string& bytes) {
  while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();
}

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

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

bool File::OpenForReading(const Text& path) {
  CloseFile();
  std::string bytes;
  if (!NativeBytes(path, bytes)) return false;
  // O_NONBLOCK keeps a FIFO from hanging the open; it is cleared again below.
  const int fd = open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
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
  return true;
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
  if (handle_ < 0) return true;
  // Writes go straight to the descriptor, so close is the last place an error
  // (a full disk on a network share, say) can show up.
  const int result = close(Descriptor(handle_));
  handle_ = -1;
  return result == 0;
}
