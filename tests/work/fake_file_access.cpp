#include "fake_file_access.h"

#include <algorithm>

#include "file_access.h"

const char16_t kRealPathSeparator = u'\\';

namespace {

// One open file: which, how far read, and how its writing goes.
struct OpenState {
  Text path;
  std::size_t position = 0;
  bool asked = false;    // its size was asked
  bool writing = false;  // it was created or emptied, and is being written
  std::size_t room = SIZE_MAX;
};
std::map<std::intptr_t, OpenState> opened;
std::intptr_t lastHandle = 0;

std::uint64_t NumberOf(const Text& path) {
  static std::uint64_t last = 0;
  auto [number, added] = Disk().numbers.try_emplace(path, last + 1);
  if (added) ++last;
  return number->second;
}

// A writing session starts: the disk may be full for it.
void StartWriting(OpenState& state) {
  state.writing = true;
  state.room = SIZE_MAX;
  if (Disk().fullDiskAfterSessions > 0) {
    --Disk().fullDiskAfterSessions;
  } else if (Disk().fullDiskSessions > 0) {
    --Disk().fullDiskSessions;
    state.room = Disk().roomBytes;
  }
}

}  // namespace

FakeDisk& Disk() {
  static FakeDisk disk;
  return disk;
}

std::int64_t QueryFileSize(const Text& path) {
  const auto file = Disk().files.find(path);
  return file == Disk().files.end() ? kSizeOfNothing : static_cast<std::int64_t>(file->second.size());
}

bool IdentifyPath(const Text& path, FileIdentity& identity) {
  if (!Disk().files.count(path)) return false;
  identity = {1, NumberOf(path)};
  return true;
}

bool MoveOver(const Text& from, const Text& to) {
  if (!Disk().files.count(from)) return false;
  if (Disk().failingMoves > 0) return --Disk().failingMoves, false;
  Disk().files[to] = std::move(Disk().files[from]);
  Disk().numbers[to] = NumberOf(from);
  Disk().files.erase(from);
  Disk().numbers.erase(from);
  return true;
}

bool MoveToFreeName(const Text& from, const Text& to) {
  return !Disk().files.count(to) && Disk().files.count(from) && MoveOver(from, to);
}

bool RemoveTemporary(const Text& path) { return Disk().files.erase(path) + Disk().numbers.erase(path) > 0; }

// Everything on this disk is the user's own.
bool RemoveOwnLeftover(const Text& path) {
  RemoveTemporary(path);
  return true;
}

bool NameTaken(const Text& path) { return Disk().files.count(path) > 0; }

bool File::OpenForReading(const Text& path) {
  CloseFile();
  if (!Disk().files.count(path)) return false;
  handle_ = ++lastHandle;
  opened[handle_] = {path};
  writable_ = true;
  return true;
}

bool File::CreateNew(const Text& path) {
  CloseFile();
  if (Disk().noNewFiles || Disk().files.count(path)) return false;
  Disk().files[path];
  handle_ = ++lastHandle;
  StartWriting(opened[handle_] = {path});
  writable_ = true;
  return true;
}

bool File::Describe(FileFacts& facts) const {
  if (handle_ < 0) return false;
  OpenState& state = opened[handle_];
  std::string& content = Disk().files[state.path];
  facts.identity = {1, NumberOf(state.path)};
  facts.size = static_cast<std::int64_t>(content.size());
  const auto modified = Disk().modified.find(state.path);
  facts.modified = modified == Disk().modified.end() ? 0 : modified->second;
  facts.replaceable = !Disk().secondLink;
  if (!state.asked) content += Disk().growAfterQuery;
  state.asked = true;
  return true;
}

bool File::RealPath(Text& path) const {
  if (handle_ < 0) return false;
  path = opened[handle_].path;
  return true;
}

bool File::TakeOnEverythingOf(const File&) { return handle_ >= 0; }

bool File::AsPrivateAs(const File&) const { return handle_ >= 0; }

bool File::NewFileNoMoreOpen() const { return handle_ >= 0; }

OtherWriters File::Writers() const {
  const auto found = Disk().writers.find(opened[handle_].path);
  return found == Disk().writers.end() ? OtherWriters::None : found->second;
}

bool File::Flush() { return handle_ >= 0; }

bool File::Truncate() {
  if (handle_ < 0) return false;
  OpenState& state = opened[handle_];
  Disk().files[state.path].clear();
  StartWriting(state);
  return true;
}

std::int64_t File::ReadBlock(std::uint8_t* buffer, std::int64_t count) {
  if (handle_ < 0 || Disk().failingRead) return -1;
  OpenState& state = opened[handle_];
  const std::string& content = Disk().files[state.path];
  std::size_t available = content.size() - std::min(state.position, content.size());
  if (Disk().shortRead && available > 0) --available;
  const auto got = std::min(static_cast<std::size_t>(count), available);
  std::copy_n(content.data() + state.position, got, buffer);
  state.position += got;
  return static_cast<std::int64_t>(got);
}

bool File::Rewind() {
  if (handle_ < 0) return false;
  opened[handle_].position = 0;
  return true;
}

bool File::Write(const std::uint8_t* bytes, std::size_t count) {
  if (handle_ < 0 || !opened[handle_].writing) return false;
  OpenState& state = opened[handle_];
  const std::size_t fits = std::min(count, state.room);
  Disk().files[state.path].append(reinterpret_cast<const char*>(bytes), fits);
  state.room -= fits;
  return fits == count;
}

bool File::Skip(std::int64_t count) {
  const std::string zeros(static_cast<std::size_t>(count), '\0');
  return Write(reinterpret_cast<const std::uint8_t*>(zeros.data()), zeros.size());
}

bool File::CloseFile() {
  writable_ = false;
  if (handle_ < 0) return true;
  const bool wrote = opened[handle_].writing;
  opened.erase(handle_);
  handle_ = -1;
  if (wrote && Disk().failingCloses > 0) {
    --Disk().failingCloses;
    return false;
  }
  return true;
}
