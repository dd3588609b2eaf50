#pragma once
// The two conversion passes over the file list (the rows of control 0). Each
// file is decoded from UTF-8 and rewritten in the ANSI code page (see
// safe_rewrite.h): read a piece at a time where a new file takes its place and
// whole where it is written in place; files that can't be read or written are
// reported and left as they were.

#include <cstdint>
#include <map>

#include "file_access.h"
#include "text.h"

class Toolkit;

// Every file the passes have written, by identity, as it looked just after the
// write. One that still looks so holds our 8-bit output, which a later press of
// Go must not take for UTF-8.
class WrittenFiles {
 public:
  // A file the passes wrote, looking just as it did after the write.
  bool LooksAsLeft(const FileFacts& read) const;
  // The file a pass just wrote, as `now` describes it, where the one of
  // identity `read` was read: the same, or a new file that took its place.
  void Remember(const FileIdentity& read, const FileFacts& now);

 private:
  std::map<FileIdentity, FileFacts> written_;
};

// The passes over the files of one file system, which remember what they wrote
// for as long as they are kept.
class Passes {
 public:
  explicit Passes(FileSystem& files) : files_(files) {}

  // Decodes with the program's own byte-wise decoder, showing name:offset/length
  // in the window title at every step and keeping the window alive meanwhile.
  void RunManual(Toolkit& toolkit);
  // Decodes with the platform's UTF-8 conversion, showing each file's path as the title.
  void RunLibrary(Toolkit& toolkit);

  // The two passes, reading a page that is rewritten beside itself `pieceBytes`
  // at a time, and finding where the HTML parser reads references in pages of
  // `aheadBytes` or more on a thread of their own, a piece ahead.
  void RunManualInPieces(Toolkit& toolkit, std::int32_t pieceBytes, std::int32_t aheadBytes);
  void RunLibraryInPieces(Toolkit& toolkit, std::int32_t pieceBytes, std::int32_t aheadBytes);

 private:
  FileSystem& files_;
  WrittenFiles written_;
};
