#include "fake_file_access.h"

#include <algorithm>

#include "file_access.h"

namespace {

// The one open file: which, how far read, and whether it is being written.
struct OpenState {
  Text path;
  std::size_t position = 0;
  bool writing = false;
  std::size_t room = SIZE_MAX;
};
OpenState open;

}  // namespace

FakeDisk& Disk() {
  static FakeDisk disk;
  return disk;
}

std::int64_t QueryFileSize(const Text& path) {
  const auto file = Disk().files.find(path);
  if (file == Disk().files.end()) return kSizeOfNothing;
  const auto size = static_cast<std::int64_t>(file->second.size());
  file->second += Disk().growAfterQuery;
  return size;
}

bool File::OpenForReading(const Text& path) {
  CloseFile();
  if (!Disk().files.count(path)) return false;
  open = {path};
  handle_ = 1;
  return true;
}

bool File::CreateOrTruncate(const Text& path) {
  CloseFile();
  Disk().files[path].clear();
  open = {path, 0, true};
  if (Disk().fullDiskSessions > 0) {
    --Disk().fullDiskSessions;
    open.room = Disk().roomBytes;
  }
  handle_ = 1;
  return true;
}

std::int64_t File::ReadBlock(std::uint8_t* buffer, std::int64_t count) {
  if (handle_ < 0 || Disk().failingRead) return -1;
  const std::string& content = Disk().files[open.path];
  std::size_t available = content.size() - open.position;
  if (Disk().shortRead && available > 0) --available;
  const auto got = std::min(static_cast<std::size_t>(count), available);
  std::copy_n(content.data() + open.position, got, buffer);
  open.position += got;
  return static_cast<std::int64_t>(got);
}

bool File::Write(const std::uint8_t* bytes, std::size_t count) {
  if (handle_ < 0 || !open.writing) return false;
  const std::size_t fits = std::min(count, open.room);
  Disk().files[open.path].append(reinterpret_cast<const char*>(bytes), fits);
  open.room -= fits;
  return fits == count;
}

bool File::Skip(std::int64_t count) {
  const std::string zeros(static_cast<std::size_t>(count), '\0');
  return Write(reinterpret_cast<const std::uint8_t*>(zeros.data()), zeros.size());
}

bool File::CloseFile() {
  if (handle_ < 0) return true;
  handle_ = -1;
  if (open.writing && Disk().failingCloses > 0) {
    --Disk().failingCloses;
    return false;
  }
  return true;
}
