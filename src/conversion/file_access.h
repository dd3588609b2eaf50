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

// The one file the conversion has open at a time. Closing on destruction means
// an early return can never leak the handle.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { CloseFile(); }

  // Opens an existing file for reading; others may read it but not write it.
  // Directories are refused.
  bool OpenForReading(const Text& path);
  // Creates the file or empties an existing one, for writing.
  bool CreateOrTruncate(const Text& path);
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
};
