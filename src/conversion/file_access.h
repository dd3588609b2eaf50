#pragma once
// File access for the conversion and the drop intake. Each platform provides
// these in its own file; nothing here shows a message, failures come back as
// results and the callers decide what to say.

#include <cstddef>
#include <cstdint>

#include "text.h"

// What QueryFileSize returns for a path that names no file; any file's size is 0 or more.
inline constexpr std::int64_t kSizeOfNothing = -1;  // the path is empty or names nothing
inline constexpr std::int64_t kSizeOfFolder = -2;

// The size in bytes of the file `path` names, or one of the two above.
std::int64_t QueryFileSize(const Text& path);

// Who a file is to the file system, whichever path, hard link or symbolic link
// reached it: the device (volume) and the file's number on it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// What a file looked like at one moment; a rewrite goes ahead only while the
// file still looks as it did when it was read.
struct FileFacts {
  FileIdentity identity;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // the platform's own time stamp, only ever compared
  // A new file could stand in for it with nothing a user sees changed: it has
  // one link, and nothing (extended attributes, say) that a new file would lack.
  bool replaceable = false;
  // When anything about the file last changed (POSIX ctime, Windows ChangeTime),
  // only ever compared. Unlike the modification time no program can set it back,
  // so a change that keeps the size and restores the modification time shows here.
  std::int64_t changed = 0;
};

// The identity of the file `path` leads to (through any links); false when it names none.
bool IdentifyPath(const Text& path, FileIdentity& identity);

// Moves the file `from` over `to` in one step, so that `to` is either the old
// file or the new one whatever happens meanwhile. Both are in one folder. On
// Windows the new file takes on the old one's attributes and security; on POSIX
// TakeOwnerAndModeOf has given it the old one's owner and permissions before.
bool MoveOver(const Text& from, const Text& to);

// Removes a temporary file that did not get used.
bool RemoveTemporary(const Text& path);

// The separator between the folder and the name in the paths RealPath gives.
extern const char16_t kRealPathSeparator;

// A file the conversion has open: the page, and while it is rewritten the new
// file beside it. Closing on destruction means an early return can never leak
// the handle.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { CloseFile(); }

  // Opens an existing regular file for reading and, where we may, for writing
  // too (Writable() tells). Others may read it, but not write it where the
  // platform can stop them. Folders, pipes, sockets and devices are refused
  // without waiting on them.
  bool OpenForReading(const Text& path);
  // Creates the file or empties an existing one, for writing.
  bool CreateOrTruncate(const Text& path);
  // Creates a new file for writing; false when one of that name exists already.
  bool CreateNew(const Text& path);
  bool Writable() const { return writable_; }
  // The open file's facts, as it is now.
  bool Describe(FileFacts& facts) const;
  // The open file's path with every symbolic link resolved.
  bool RealPath(Text& path) const;
  // Gives this newly created file the owner and permissions of `original`; false
  // when that can't be done (only the owner may give a file away).
  bool TakeOwnerAndModeOf(const File& original);
  // Empties the open file and starts writing it from the beginning.
  bool Empty();
  // Reads until `count` bytes arrived or the file ended; the number read, or -1 on error.
  std::int64_t ReadBlock(std::uint8_t* buffer, std::int64_t count);
  // Writes all `count` bytes or reports failure; short writes are retried.
  bool Write(const std::uint8_t* bytes, std::size_t count);
  // Moves the write position `count` bytes on; what is skipped reads as zeros
  // and, where the file system allows, takes no room.
  bool Skip(std::int64_t count);
  // Writes out anything buffered and closes. False when that failed; true when nothing was open.
  bool CloseFile();

 private:
  std::intptr_t handle_ = -1;  // the platform's handle or descriptor; -1 when closed
  bool writable_ = false;
};
