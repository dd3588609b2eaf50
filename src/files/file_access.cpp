#include "file_access.h"

#include <utility>
#include <vector>

bool FileSystem::DescribePath(const Text& path, FileFacts& facts) {
  File file(*this);
  return file.OpenToLook(path, facts);
}

bool File::OpenForReading(const Text& path) {
  FileFacts facts;
  return OpenForReading(path, facts);
}

bool File::OpenForReading(const Text& path, FileFacts& facts) { return Open(path, true, facts); }

bool File::OpenToLook(const Text& path, FileFacts& facts) { return Open(path, false, facts); }

// The file systems hand out a handle only where they opened one.
bool File::Open(const Text& path, bool askWritable, FileFacts& facts) {
  CloseFile();
  FileSystem::Handle handle = kClosed;
  FileSystem::Opening opening;
  if (!files_.OpenForReading(path, askWritable, handle, opening)) return false;
  handle_ = handle;
  writable_ = askWritable && opening.writable;
  realPath_ = std::move(opening.realPath);
  facts = opening.facts;
  return true;
}

bool File::Create(bool (FileSystem::*create)(const Text&, FileSystem::Handle&), const Text& path) {
  CloseFile();
  FileSystem::Handle handle = kClosed;
  if (!(files_.*create)(path, handle)) return false;
  handle_ = handle;
  return writable_ = writing_ = true;
}

bool File::CreateOrTruncate(const Text& path) { return Create(&FileSystem::CreateOrTruncate, path); }

bool File::CreateNew(const Text& path) { return Create(&FileSystem::CreateNew, path); }

bool File::CreatePrivate(const Text& path) { return Create(&FileSystem::CreatePrivate, path); }

bool File::Describe(FileFacts& facts) const { return IsOpen() && files_.Describe(handle_, facts); }

bool File::RealPath(Text& path) const {
  if (!IsOpen()) return false;
  if (realPath_.empty()) return files_.RealPath(handle_, path);
  path = realPath_;
  return true;
}

bool File::ReadKeepings(Keepings& keepings) const { return IsOpen() && files_.ReadKeepings(handle_, keepings); }

bool File::CarryKeepingsOf(const File& original, Keepings& given) {
  return IsOpen() && original.IsOpen() && files_.CarryKeepings(original.handle_, handle_, given);
}

OtherWriters File::Writers() const { return IsOpen() ? files_.Writers(handle_) : OtherWriters::Unknown; }

bool File::NewFileNoMoreOpen() const { return IsOpen() && files_.NewFileNoMoreOpen(handle_); }

bool File::Flush() { return IsOpen() && files_.Flush(handle_); }

bool File::FlushAll(std::span<File* const> files) {
  std::vector<FileSystem::Handle> handles;
  for (const File* file : files) {
    if (!file->IsOpen()) return false;
    handles.push_back(file->handle_);
  }
  return handles.empty() || files.front()->files_.FlushAll(handles);
}

bool File::Truncate() {
  if (!IsOpen() || !files_.Truncate(handle_, writing_)) return false;
  writable_ = writing_ = true;
  return true;
}

std::int64_t File::ReadBlock(std::uint8_t* buffer, std::int64_t count) {
  return IsOpen() ? files_.ReadBlock(handle_, buffer, count) : -1;
}

bool File::Rewind() { return IsOpen() && files_.Rewind(handle_); }

bool File::Write(const std::uint8_t* bytes, std::size_t count) {
  return IsOpen() && files_.Write(handle_, bytes, count);
}

bool File::Skip(std::int64_t count) { return IsOpen() && files_.Skip(handle_, count); }

bool File::CloseFile() {
  writable_ = writing_ = false;
  realPath_.clear();
  if (!IsOpen()) return true;
  return files_.Close(std::exchange(handle_, kClosed));
}
