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
  // A new file could stand in for it: it has one link (TakeOnEverythingOf tells
  // whether the rest can be given to a new file).
  bool replaceable = false;
  // When anything about the file last changed (POSIX ctime, Windows ChangeTime),
  // only ever compared. Unlike the modification time no program can set it back,
  // so a change that keeps the size and restores the modification time shows here.
  std::int64_t changed = 0;
};

// The identity of the file `path` leads to (through any links); false when it names none.
bool IdentifyPath(const Text& path, FileIdentity& identity);

// Moves the file `from` over `to` in one step, so that `to` is either the old
// file or the new one whatever happens meanwhile. Both are in one folder, and
// `to` is not open (Windows replaces no file that is).
bool MoveOver(const Text& from, const Text& to);

// Gives the file `from` the name `to` in one step, only while nothing has that name.
bool MoveToFreeName(const Text& from, const Text& to);

// Removes a temporary file that did not get used.
bool RemoveTemporary(const Text& path);

// Clears the name `path` of a file this program left behind when it was cut
// short: a regular file with one link, of the user running the program. Anything
// else of that name (a link, a folder, a pipe, someone else's file) is left
// alone and never followed. True when nothing has the name afterwards.
bool RemoveOwnLeftover(const Text& path);

// Something of that name is there, of whatever kind (links not followed).
bool NameTaken(const Text& path);

// Whether other programs hold a file open for writing: what they wrote after a
// new file took its place would go into the old one, lost.
enum class OtherWriters { None, Some, Unknown };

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

  // Opens an existing regular file for reading, telling (Writable()) whether we
  // may write it too; writing starts with Truncate(). Others may read it, but not
  // write it where the platform can stop them. Folders, pipes, sockets and devices are refused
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
  // Puts on this newly written file everything the file system keeps about
  // `original` apart from content and times (owner, group, permissions, access
  // list, extended attributes, file flags; on Windows attributes and creation
  // time, while its security must be the one a new file gets) and reads it
  // back: false when any of it is not the same.
  bool TakeOnEverythingOf(const File& original);
  // This newly made file lets nobody at its content whom `original` keeps out:
  // a copy of a private page must not show it to others.
  bool AsPrivateAs(const File& original) const;
  // Whether a new file made beside this one can be, from its first moment, no
  // more open than this one: always where a new file is its owner's alone until
  // TakeOnEverythingOf; on Windows, where a new file gets its folder's security,
  // only where this one's access list is all handed down by its folder, or
  // lets everyone read it. Where not, even a copy refused at once by
  // AsPrivateAs would stand open to others for a moment.
  bool NewFileNoMoreOpen() const;
  // Whether others have the file open for writing.
  OtherWriters Writers() const;
  // Makes what was written reach the disk.
  bool Flush();
  // Empties the open file and starts writing it from the beginning.
  bool Truncate();
  // Reads until `count` bytes arrived or the file ended; the number read, or -1 on error.
  std::int64_t ReadBlock(std::uint8_t* buffer, std::int64_t count);
  // Reads from the beginning again.
  bool Rewind();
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
