#include "fake_file_system.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The folder `path` is in; empty where it is in none.
Text FolderOf(const Text& path) {
  const std::size_t separator = path.rfind(kRealPathSeparator);
  return separator == Text::npos ? Text() : path.substr(0, separator);
}

}  // namespace

FakeFileSystem::Node& FakeFileSystem::Add(const Text& path, std::string content) {
  if (Has(path) || HasFolder(path)) std::abort();  // a test that adds a name twice means something else
  if (!FolderOf(path).empty() && !HasFolder(FolderOf(path))) AddFolder(FolderOf(path));
  const std::uint64_t number = NewNode();
  names_[path] = number;
  Node& node = nodes_[number];
  node.content = std::move(content);
  node.flushed = node.content;
  return node;
}

void FakeFileSystem::AddFolder(const Text& path, bool ours) {
  if (Has(path) || HasFolder(path)) std::abort();
  if (!FolderOf(path).empty() && !HasFolder(FolderOf(path))) AddFolder(FolderOf(path));
  folders_[path] = {ours, ++lastFolder_};
}

void FakeFileSystem::RemoveFolder(const Text& path) {
  const Text inside = path + kRealPathSeparator;
  std::erase_if(names_, [&](const auto& name) { return name.first.starts_with(inside); });
  std::erase_if(folders_, [&](const auto& folder) { return folder.first == path || folder.first.starts_with(inside); });
}

std::vector<Text> FakeFileSystem::Folders() const {
  std::vector<Text> folders;
  for (const auto& [folder, kind] : folders_) folders.push_back(folder);
  return folders;
}

bool FakeFileSystem::InAFolder(const Text& path) const { return FolderOf(path).empty() || HasFolder(FolderOf(path)); }

bool FakeFileSystem::HoldsAnything(const Text& path) const {
  const auto in = [&](const Text& name) { return FolderOf(name) == path; };
  return std::any_of(names_.begin(), names_.end(), [&](const auto& name) { return in(name.first); }) ||
         std::any_of(folders_.begin(), folders_.end(), [&](const auto& folder) { return in(folder.first); });
}

void FakeFileSystem::Link(const Text& existing, const Text& link) {
  if (Has(link)) std::abort();
  names_[link] = names_.at(existing);
  Changed(At(existing), false);
}

void FakeFileSystem::WriteMeanwhile(const Text& path, std::string content) {
  Node& node = At(path);
  node.content = std::move(content);
  Changed(node, true);
}

FakeFileSystem::Node& FakeFileSystem::At(const Text& path) { return nodes_.at(names_.at(path)); }

std::vector<Text> FakeFileSystem::Names() const {
  std::vector<Text> names;
  for (const auto& [name, number] : names_) names.push_back(name);
  return names;
}

void FakeFileSystem::Fail(Op op, int times, const Text& path) { failures_.push_back({op, times, path}); }

void FakeFileSystem::Heal() {
  failures_.clear();
  meanwhile = nullptr;
  fullDiskAfterSessions = fullDiskSessions = 0;
  shortReads = false;
}

bool FakeFileSystem::Goes(Op op, const Text& path, const Text& to) {
  const Call call{op, path, to};
  log_.push_back(call);
  if (meanwhile) meanwhile(call);
  for (Failure& failure : failures_) {
    if (failure.op != op || failure.times == 0 || (!failure.path.empty() && failure.path != path)) continue;
    if (failure.times != kEvery) --failure.times;
    return false;
  }
  return true;
}

// The lowest number no file has, as file systems hand the numbers of removed files out again.
std::uint64_t FakeFileSystem::NewNode() {
  std::uint64_t number = 1;
  while (nodes_.contains(number)) ++number;
  Node& node = nodes_[number];
  node.modified = node.changed = ++clock_;
  return number;
}

FakeFileSystem::Handle FakeFileSystem::OpenAs(std::uint64_t number, const Text& path) {
  opened_[++lastHandle_] = Open{number, path};
  return lastHandle_;
}

// A writing session starts: the disk may be full for it.
void FakeFileSystem::StartWriting(Open& open) {
  open.writing = true;
  open.room = SIZE_MAX;
  if (fullDiskAfterSessions > 0) {
    --fullDiskAfterSessions;
  } else if (fullDiskSessions > 0) {
    --fullDiskSessions;
    open.room = roomBytes;
  }
}

void FakeFileSystem::Changed(Node& node, bool content) {
  node.changed = ++clock_;
  if (content) node.modified = node.changed;
}

void FakeFileSystem::Forget(std::uint64_t number) {
  const bool named = std::any_of(names_.begin(), names_.end(), [&](const auto& name) { return name.second == number; });
  const bool open =
      std::any_of(opened_.begin(), opened_.end(), [&](const auto& o) { return o.second.number == number; });
  if (!named && !open) nodes_.erase(number);
}

bool FakeFileSystem::IdentifyPath(const Text& path, FileIdentity& identity) {
  if (!Goes(Op::IdentifyPath, path) || !Has(path)) return false;
  identity = {1, names_.at(path)};
  return true;
}

bool FakeFileSystem::MoveOver(const Text& from, const Text& to) {
  if (!Goes(Op::MoveOver, from, to) || !Has(from) || !InAFolder(to) || HasFolder(to)) return false;
  const std::uint64_t moved = names_.at(from);
  const auto old = names_.find(to);
  const std::uint64_t replaced = old == names_.end() ? 0 : old->second;
  names_[to] = moved;
  names_.erase(from);
  Changed(nodes_.at(moved), false);
  if (replaced != 0 && replaced != moved) Forget(replaced);
  return true;
}

bool FakeFileSystem::MoveToFreeName(const Text& from, const Text& to) {
  if (!Goes(Op::MoveToFreeName, from, to) || !Has(from) || Has(to) || HasFolder(to) || !InAFolder(to)) return false;
  names_[to] = names_.at(from);
  names_.erase(from);
  Changed(At(to), false);
  return true;
}

bool FakeFileSystem::RemoveTemporary(const Text& path) {
  if (!Goes(Op::RemoveTemporary, path) || !Has(path)) return false;
  const std::uint64_t number = names_.at(path);
  names_.erase(path);
  Forget(number);
  return true;
}

// Every file here is the user's own: one with a single name is a leftover.
bool FakeFileSystem::RemoveOwnLeftover(const Text& path) {
  if (!Goes(Op::RemoveOwnLeftover, path)) return false;
  if (!Has(path)) return true;
  const std::uint64_t number = names_.at(path);
  if (std::count_if(names_.begin(), names_.end(), [&](const auto& name) { return name.second == number; }) != 1) {
    return false;
  }
  names_.erase(path);
  Forget(number);
  return true;
}

bool FakeFileSystem::NameTaken(const Text& path) { return !Goes(Op::NameTaken, path) || Has(path) || HasFolder(path); }

bool FakeFileSystem::MakePrivateFolder(const Text& path) {
  if (!Goes(Op::MakePrivateFolder, path) || Has(path) || HasFolder(path) || !InAFolder(path)) return false;
  folders_[path] = {true, ++lastFolder_};
  return true;
}

// The names directly in `folder`, which ends in the separator.
bool FakeFileSystem::SomeNameHolds(const Text& folder, TextView part) {
  if (!Goes(Op::SomeNameHolds, folder)) return true;
  const auto holds = [&](const Text& name) {
    return name.starts_with(folder) && name.find(kRealPathSeparator, folder.size()) == Text::npos &&
           name.find(part, folder.size()) != Text::npos;
  };
  return std::any_of(names_.begin(), names_.end(), [&](const auto& name) { return holds(name.first); }) ||
         std::any_of(folders_.begin(), folders_.end(), [&](const auto& found) { return holds(found.first); });
}

bool FakeFileSystem::HoldOwnFolder(const Text& path, Handle& handle, FileIdentity& identity, Text& reach) {
  const auto folder = folders_.find(path);
  if (!Goes(Op::HoldOwnFolder, path) || folder == folders_.end() || !folder->second.ours) return false;
  handle = ++lastHandle_;
  heldFolders_[handle] = path;
  identity = {1, std::uint64_t{1} << 32 | folder->second.number};  // no file's number
  reach = path;
  return true;
}

bool FakeFileSystem::ReleaseFolder(Handle handle, const Text& path) {
  heldFolders_.erase(handle);
  if (!Goes(Op::ReleaseFolder, path) || !HasFolder(path) || HoldsAnything(path)) return false;
  folders_.erase(path);
  return true;
}

bool FakeFileSystem::OpenForReading(const Text& path, bool, Handle& handle, Opening& opening) {
  if (!Goes(Op::OpenForReading, path) || !Has(path)) return false;
  opening.writable = At(path).writable;
  opening.facts = FactsOf(names_.at(path));
  handle = OpenAs(names_.at(path), path);
  return true;
}

bool FakeFileSystem::CreateOrTruncate(const Text& path, Handle& handle) {
  if (!Goes(Op::CreateOrTruncate, path) || HasFolder(path) || !InAFolder(path)) return false;
  if (!Has(path)) names_[path] = NewNode();
  handle = OpenAs(names_.at(path), path);
  At(path).content.clear();
  At(path).flushed.clear();
  StartWriting(opened_.at(handle));
  return true;
}

bool FakeFileSystem::Create(Op op, const Text& path, const std::string& security, Handle& handle) {
  if (!Goes(op, path) || Has(path) || HasFolder(path) || !InAFolder(path)) return false;
  names_[path] = NewNode();
  Node& node = At(path);
  node.keepings = newFileKeepings;
  node.security = security;
  handle = OpenAs(names_.at(path), path);
  StartWriting(opened_.at(handle));
  return true;
}

bool FakeFileSystem::CreateNew(const Text& path, Handle& handle) {
  return Create(Op::CreateNew, path, newFileSecurity, handle);
}

bool FakeFileSystem::CreatePrivate(const Text& path, Handle& handle) {
  return Create(Op::CreatePrivate, path, kPrivate, handle);
}

FileFacts FakeFileSystem::FactsOf(std::uint64_t number) const {
  const Node& node = nodes_.at(number);
  FileFacts facts;
  facts.identity = {1, number};
  facts.size = static_cast<std::int64_t>(node.content.size());
  facts.modified = node.modified;
  facts.changed = node.changed;
  facts.replaceable =
      std::count_if(names_.begin(), names_.end(), [&](const auto& name) { return name.second == number; }) == 1;
  return facts;
}

bool FakeFileSystem::Describe(Handle handle, FileFacts& facts) {
  if (!Goes(Op::Describe, handle)) return false;
  facts = FactsOf(opened_.at(handle).number);
  return true;
}

bool FakeFileSystem::RealPath(Handle handle, Text& path) {
  if (!Goes(Op::RealPath, handle)) return false;
  path = opened_.at(handle).path;
  return true;
}

bool FakeFileSystem::ReadKeepings(Handle handle, Keepings& keepings) {
  if (!Goes(Op::ReadKeepings, handle)) return false;
  keepings.record = RecordOf(NodeOf(handle));
  return true;
}

bool FakeFileSystem::CarryKeepings(Handle original, Handle made, Keepings& given) {
  if (!Goes(Op::CarryKeepings, made)) return false;
  given.record = RecordOf(NodeOf(original));
  Node& node = NodeOf(made);
  node.keepings = NodeOf(original).keepings;
  Changed(node, false);
  return true;
}

bool FakeFileSystem::NewFileNoMoreOpen(Handle handle) {
  const Node& node = NodeOf(handle);
  return Goes(Op::NewFileNoMoreOpen, handle) && node.newFileNoMoreOpen.value_or(newFileSecurity == node.security);
}

OtherWriters FakeFileSystem::Writers(Handle handle) {
  return Goes(Op::Writers, handle) ? NodeOf(handle).writers : OtherWriters::Unknown;
}

bool FakeFileSystem::Flush(Handle handle) {
  if (!Goes(Op::Flush, handle)) return false;
  Node& node = NodeOf(handle);
  node.flushed = node.content;
  return true;
}

// One call for all of them, named by the first.
bool FakeFileSystem::FlushAll(std::span<const Handle> handles) {
  if (!Goes(Op::FlushAll, handles.front())) return false;
  for (const Handle handle : handles) {
    Node& node = NodeOf(handle);
    node.flushed = node.content;
  }
  return true;
}

bool FakeFileSystem::Truncate(Handle& handle, bool writing) {
  // POSIX reopens a handle that only read: told wrong, its Truncate would fail.
  if (writing != opened_.at(handle).writing) std::abort();
  if (!Goes(Op::Truncate, handle) || !NodeOf(handle).writable) return false;
  Node& node = NodeOf(handle);
  // The emptying may reach the disk at once; what is written after, only with a flush.
  node.content.clear();
  node.flushed.clear();
  Changed(node, true);
  StartWriting(opened_.at(handle));
  return true;
}

std::int64_t FakeFileSystem::ReadBlock(Handle handle, std::uint8_t* buffer, std::int64_t count) {
  if (!Goes(Op::ReadBlock, handle)) return -1;
  Open& open = opened_.at(handle);
  const std::string& content = NodeOf(handle).content;
  std::size_t available = content.size() - std::min(open.position, content.size());
  if (shortReads && available > 0) --available;
  const auto got = std::min(static_cast<std::size_t>(count), available);
  std::copy_n(content.data() + open.position, got, buffer);
  open.position += got;
  return static_cast<std::int64_t>(got);
}

bool FakeFileSystem::Rewind(Handle handle) {
  if (!Goes(Op::Rewind, handle)) return false;
  opened_.at(handle).position = 0;
  return true;
}

bool FakeFileSystem::Append(Handle handle, std::string_view bytes) {
  Open& open = opened_.at(handle);
  if (!open.writing) return false;
  const std::size_t fits = std::min(bytes.size(), open.room);
  Node& node = NodeOf(handle);
  node.content.append(bytes.substr(0, fits));
  Changed(node, true);
  open.room -= fits;
  return fits == bytes.size();
}

bool FakeFileSystem::Write(Handle handle, const std::uint8_t* bytes, std::size_t count) {
  return Goes(Op::Write, handle) && Append(handle, {reinterpret_cast<const char*>(bytes), count});
}

// The skipped bytes take room here as any others do.
bool FakeFileSystem::Skip(Handle handle, std::int64_t count) {
  return Goes(Op::Skip, handle) && Append(handle, std::string(static_cast<std::size_t>(count), '\0'));
}

bool FakeFileSystem::Close(Handle handle) {
  const bool goes = Goes(Op::Close, handle);
  const std::uint64_t number = opened_.at(handle).number;
  opened_.erase(handle);
  Forget(number);
  return goes;
}
