#pragma once
// File access for the conversion and the drop intake. The conversion touches
// files only through a FileSystem, which each platform provides in its own
// file and tests replace with one of their own; nothing here shows a message,
// failures come back as results and the callers decide what to say.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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
  // A new file could stand in for it: it has one link (its keepings tell
  // whether the rest can be given to a new file).
  bool replaceable = false;
  // When anything about the file last changed (POSIX ctime, Windows ChangeTime),
  // only ever compared. Unlike the modification time no program can set it back,
  // so a change that keeps the size and restores the modification time shows here.
  std::int64_t changed = 0;
};

// The same file, and nothing about it changed between the two looks.
inline bool LooksTheSame(const FileFacts& now, const FileFacts& then) {
  return now.identity == then.identity && now.size == then.size && now.modified == then.modified &&
         now.changed == then.changed;
}

// Everything the file system keeps about a file apart from its content and
// times, as the platform reads it (owner, group, permissions, access list,
// extended attributes and file flags; on Windows the attributes a page can
// carry and the security): only ever compared whole.
struct Keepings {
  std::string record;
  bool operator==(const Keepings&) const = default;
};

// Whether other programs hold a file open for writing: what they wrote after a
// new file took its place would go into the old one, lost.
enum class OtherWriters { None, Some, Unknown };

// The separator between the folder and the name in the paths RealPath gives.
extern const char16_t kRealPathSeparator;

class File;

// The calls the conversion makes of the file system, on names and, through
// File, on open files. The platform's own is PlatformFileSystem(); a test hands
// in one of its own.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The identity of the file `path` leads to (through any links); false when it names none.
  virtual bool IdentifyPath(const Text& path, FileIdentity& identity) = 0;
  // Moves the file `from` over `to` in one step, so that `to` is either the old
  // file or the new one whatever happens meanwhile. Both are in one folder, and
  // `to` is not open (Windows replaces no file that is).
  virtual bool MoveOver(const Text& from, const Text& to) = 0;
  // Gives the file `from` the name `to` in one step, only while nothing has that name.
  virtual bool MoveToFreeName(const Text& from, const Text& to) = 0;
  // Removes a file this program made.
  virtual bool RemoveTemporary(const Text& path) = 0;
  // Clears the name `path` of a file this program left behind when it was cut
  // short: a regular file with one link, of the user running the program. Anything
  // else of that name (a link, a folder, a pipe, someone else's file) is left
  // alone and never followed. True when nothing has the name afterwards.
  virtual bool RemoveOwnLeftover(const Text& path) = 0;
  // Something of that name is there, of whatever kind (links not followed).
  virtual bool NameTaken(const Text& path) = 0;
  // The facts, at this moment, of the file `path` leads to as File::OpenForReading
  // finds it (links judged by the same rule); false where that would open none.
  // Unless the platform can look without opening, the file is opened and closed.
  virtual bool DescribePath(const Text& path, FileFacts& facts);
  // Whether File::FlushAll may go on in a thread of its own while the other
  // calls are made: the platforms' calls may, a test's file system's not.
  virtual bool FlushesAside() const { return true; }
  // Makes the folder `path`, which from its first moment only the user running
  // the program may open (as CreatePrivate's file); a file made in it gets
  // what a new file in the folder that holds it would get. False when
  // something has that name already or nothing could be made.
  virtual bool MakePrivateFolder(const Text& path) = 0;
  // Whether some name in the folder `folder` (ending in its separator) holds
  // `part`; true also where the folder can't be looked through.
  virtual bool SomeNameHolds(const Text& folder, TextView part) = 0;

 protected:
  friend class File;
  friend class WorkFolders;
  using Handle = std::intptr_t;  // the platform's handle or descriptor, the fake's number

  // What an open for reading tells of the file it opened, as it was opened.
  struct Opening {
    bool writable = false;  // we may write it too
    FileFacts facts;
    Text realPath;  // as RealPath gives it, where the open knows it already; else empty
  };

  // What File's calls of the same names do, on the open file `handle`; those
  // that open one hand it out in `handle`. OpenForReading asks whether we may
  // write the file only where `askWritable`.
  virtual bool OpenForReading(const Text& path, bool askWritable, Handle& handle, Opening& opening) = 0;
  virtual bool CreateOrTruncate(const Text& path, Handle& handle) = 0;
  virtual bool CreateNew(const Text& path, Handle& handle) = 0;
  virtual bool CreatePrivate(const Text& path, Handle& handle) = 0;
  virtual bool Describe(Handle handle, FileFacts& facts) = 0;
  virtual bool RealPath(Handle handle, Text& path) = 0;
  virtual bool ReadKeepings(Handle handle, Keepings& keepings) = 0;
  // Tells in `given` the keepings it read of `original` and carried.
  virtual bool CarryKeepings(Handle original, Handle made, Keepings& given) = 0;
  virtual OtherWriters Writers(Handle handle) = 0;
  virtual bool NewFileNoMoreOpen(Handle handle) = 0;
  virtual bool Flush(Handle handle) = 0;
  virtual bool FlushAll(std::span<const Handle> handles) = 0;
  // May hand out another handle to the same file, open for writing, where
  // `writing` does not tell that `handle` is one already (it made or emptied the file).
  virtual bool Truncate(Handle& handle, bool writing) = 0;
  virtual std::int64_t ReadBlock(Handle handle, std::uint8_t* buffer, std::int64_t count) = 0;
  virtual bool Rewind(Handle handle) = 0;
  virtual bool Write(Handle handle, const std::uint8_t* bytes, std::size_t count) = 0;
  virtual bool Skip(Handle handle, std::int64_t count) = 0;
  virtual bool Close(Handle handle) = 0;

  // Holds the folder `path` open, only where it is a folder of the user
  // running the program that nobody else may open, and no link (a link is
  // never followed): its identity, and `reach`, the path by which the files in
  // it are reached while it is held, which leads to that folder alone
  // whatever is renamed meanwhile where the platform can promise it.
  virtual bool HoldOwnFolder(const Text& path, Handle& handle, FileIdentity& identity, Text& reach) = 0;
  // Lets the folder held go, removing it from `path` first where it is empty
  // and still the folder held. False when it stays.
  virtual bool ReleaseFolder(Handle handle, const Text& path) = 0;
};

// The file system of the platform the program runs on.
FileSystem& PlatformFileSystem();

// A file the conversion has open on a FileSystem: the page, and while it is
// rewritten the new file beside it. Closing on destruction means an early
// return can never leak the handle. Every call on a file that is not open fails.
class File {
 public:
  explicit File(FileSystem& files) : files_(files) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { CloseFile(); }

  // Opens an existing regular file for reading, telling (Writable()) whether we
  // may write it too; writing starts with Truncate(). Others may read it, but not
  // write it where the platform can stop them. Folders, pipes, sockets and devices are refused
  // without waiting on them.
  bool OpenForReading(const Text& path);
  // The same, telling the file's facts as it was opened: those Describe would give then.
  bool OpenForReading(const Text& path, FileFacts& facts);
  // Opens the file as OpenForReading does, only to look at it and at its
  // writers: whether we may write it is not asked, and Writable() says no.
  bool OpenToLook(const Text& path, FileFacts& facts);
  // Creates the file or empties an existing one, for writing.
  bool CreateOrTruncate(const Text& path);
  // Creates a new file for writing, its owner's alone where the platform lets
  // a new file be; false when one of that name exists already.
  bool CreateNew(const Text& path);
  // Creates a new file for writing that, from its first moment, only the user
  // running the program may open: a copy of a page, which must show it to
  // nobody the page keeps out. False when one of that name exists already.
  bool CreatePrivate(const Text& path);
  bool Writable() const { return writable_; }
  // The open file's facts, as it is now.
  bool Describe(FileFacts& facts) const;
  // The open file's path with every symbolic link resolved: the path it was
  // opened by where that one met no link (relative where it was).
  bool RealPath(Text& path) const;
  bool ReadKeepings(Keepings& keepings) const;
  // Puts on this newly written file what the platform lets be given of
  // everything the file system keeps about `original` (on Windows the
  // attributes and the creation time, as its security must be the one a new
  // file gets); whether it took shows only in ReadKeepings, to be compared with
  // what `given` tells were the original's keepings as they were read for it.
  bool CarryKeepingsOf(const File& original, Keepings& given);
  // Whether others have the file open for writing.
  OtherWriters Writers() const;
  // Whether a new file made beside this one would be no more open to others
  // than it, from its first moment: false where it can't be told.
  bool NewFileNoMoreOpen() const;
  // Makes what was written reach the disk.
  bool Flush();
  // Makes what was written into each of `files`, all open on one file
  // system, reach the disk, the waits for it shared as far as the platform
  // lets them be.
  static bool FlushAll(std::span<File* const> files);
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
  static constexpr FileSystem::Handle kClosed = -1;
  bool IsOpen() const { return handle_ != kClosed; }
  // OpenForReading, asking whether we may write the file only where `askWritable`.
  bool Open(const Text& path, bool askWritable, FileFacts& facts);
  // Opens for writing through one of the file system's calls that make or empty a file.
  bool Create(bool (FileSystem::*create)(const Text&, FileSystem::Handle&), const Text& path);

  FileSystem& files_;
  FileSystem::Handle handle_ = kClosed;
  bool writable_ = false;
  bool writing_ = false;  // the handle made or emptied the file
  Text realPath_;         // as the open found it; empty where RealPath asks the file system
};
