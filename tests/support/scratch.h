#pragma once
// Real files for tests, on either platform: a scratch folder that cleans up after
// itself and small helpers to make and read files in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

// The platform's path separator.
extern const char16_t kSeparator;

Text JoinPath(TextView folder, TextView name);

// A new empty folder under the system's temporary folder, removed with everything
// in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  // The new folder `path` instead, in a folder that exists; false Made() where it could not be made.
  explicit ScratchDir(Text path);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const Text& Path() const { return path_; }
  bool Made() const { return !path_.empty(); }
  Text Join(TextView name) const { return JoinPath(path_, name); }

 private:
  Text path_;
};

// Makes folders below `base`, each in the one before, until the last one's path is
// longer than `length` (beyond MAX_PATH, say); that path, or empty when one could not be made.
Text MakeFolderLongerThan(const Text& base, std::size_t length);

bool WriteBytes(const Text& path, std::string_view bytes);
std::optional<std::string> ReadBytes(const Text& path);
bool MakeDirectory(const Text& path);
bool RemoveFile(const Text& path);
// A file of `size` bytes that holds `tail` at its end and a hole before it, so
// that a file of several GiB takes no room.
bool MakeSparseFile(const Text& path, std::int64_t size, std::string_view tail);

// The same with `head` at its start and the hole after it, to the end.
bool MakeSparseFileEndingInAHole(const Text& path, std::string_view head, std::int64_t size);

bool AppendBytes(const Text& path, std::string_view bytes);
// The file's modification time in the platform's own units, and setting it, as
// `cp -p` or `rsync -t` give a copy its original's time.
std::optional<std::int64_t> ModificationTime(const Text& path);
bool SetModificationTime(const Text& path, std::int64_t time);
// When anything about the file last changed (ctime; ChangeTime on Windows), read
// even while another program holds the file.
std::optional<std::int64_t> ChangeTime(const Text& path);
// Renames `from` over `to`, as an editor saves a page.
bool MoveFileOver(const Text& from, const Text& to);
bool MakeHardLink(const Text& existing, const Text& link);
// False where the platform or its file system makes no such links.
bool MakeSymbolicLink(const Text& target, const Text& link);
bool IsSymbolicLink(const Text& path);
// The names in `folder` in the order the platform lists them, without "." and "..".
std::vector<Text> FolderNames(const Text& folder);
// The file's number on its volume (inode, file index), which changes when a new
// file takes the name.
std::optional<std::uint64_t> FileNumber(const Text& path);
// The POSIX permission bits (rwx for owner, group, others); none on Windows.
std::optional<unsigned> PermissionBits(const Text& path);
bool SetPermissionBits(const Text& path, unsigned bits);
// Permission bits stop this process (they never stop root).
bool PermissionsApply();

// Everything the file system keeps about a file apart from its content and
// times, as one line to compare: POSIX owner, group, mode, extended attributes
// (access lists among them) and file flags; Windows attributes and security.
std::optional<std::string> FileKeepings(const Text& path);
// What the platform lacks, these can't do (false): an extended attribute
// (POSIX), another owner (POSIX, root only), the no-dump flag (chattr +d, where
// the file system keeps flags), the hidden and system attributes (Windows).
bool SetExtendedAttribute(const Text& path, const char* name, std::string_view value);
bool GiveToOwner(const Text& path, unsigned owner, unsigned group);
bool SetNoDumpFlag(const Text& path);
bool SetHiddenAndSystem(const Text& path);

// Another program holding a file open, for reading only or for writing at its
// end (sharing it with everyone where the platform asks), for as long as the
// object lives.
class HeldOpen {
 public:
  enum What { Reading, Writing };
  HeldOpen(const Text& path, What what);
  ~HeldOpen();
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool Engaged() const { return handle_ != -1; }
  // Writes at the file's end, as a logger does.
  bool Append(std::string_view bytes);

 private:
  std::intptr_t handle_ = -1;
};

// Things named like pages that are not regular files: a pipe with a writer
// holding it open, a socket, a device. They last as long as the object.
class NonRegularFiles {
 public:
  explicit NonRegularFiles(const Text& folder);
  ~NonRegularFiles();
  NonRegularFiles(const NonRegularFiles&) = delete;
  NonRegularFiles& operator=(const NonRegularFiles&) = delete;
  const std::vector<Text>& Paths() const { return paths_; }

 private:
  std::vector<Text> paths_;
  std::vector<std::intptr_t> handles_;
};

// Paths that name a file-system root on this platform ("/" here, drive C: on Windows).
std::vector<Text> RootPaths();

// A path handed over by the test runner from the Linux side ("/tmp/x"), as this
// platform names it (under Wine the Linux root is drive Z:).
Text FromHostPath(const std::string& hostPath);

// Keeps a file from being used while the object lives, as another program
// might. Engaged() is false where the platform can't do it.
// - Writing: the file still reads but can't be recreated. Linux makes it
//   immutable (which stops root too) or, for a normal user, read-only; Windows
//   holds it open sharing only reading.
// - Reading: the file can't even be opened; Windows holds it open sharing nothing.
//   Linux has no such lock, but a normal user is kept out by taking every
//   permission (root is not).
class FileBlocker {
 public:
  enum What { Writing, Reading };
  FileBlocker(const Text& path, What what);
  ~FileBlocker();
  FileBlocker(const FileBlocker&) = delete;
  FileBlocker& operator=(const FileBlocker&) = delete;
  bool Engaged() const { return engaged_; }

 private:
  Text path_;
  std::intptr_t handle_ = -1;  // Windows: the open handle; Linux: 0 immutable, 1 permissions taken
  bool engaged_ = false;
};
