#pragma once
// An in-memory disk behind the file access procedures, with faults on command,
// for what real files can't be made to do on cue.

#include <cstdint>
#include <map>
#include <string>

#include "file_access.h"
#include "text.h"

struct FakeDisk {
  std::map<Text, std::string> files;
  std::map<Text, std::uint64_t> numbers;  // each file's number (its identity), given when first asked
  // Each file's modification time, 0 unless a test sets one. The fake keeps no
  // change time: it is a file system where only this time tells of a change.
  std::map<Text, std::int64_t> modified;

  // Faults. Each count is used up as the fault strikes.
  int fullDiskAfterSessions = 0;         // writing sessions (a new file, or one emptied) that go well, and then...
  int fullDiskSessions = 0;              // ...writing sessions that find the disk full...
  std::size_t roomBytes = 0;             // ...after this many bytes
  int failingCloses = 0;                 // closes after writing that report an error
  int failingMoves = 0;                  // moves of a new file over an old one that fail
  std::string growAfterQuery;            // appended to a file right after its size was asked
  bool shortRead = false;                // reads stop one byte early
  bool failingRead = false;              // reads report an error
  bool noNewFiles = false;               // the folder takes no new file, so rewrites go in place
  bool secondLink = false;               // the page has another link, so rewrites go in place (a copy beside it first)
  std::map<Text, OtherWriters> writers;  // what a look for other writers of a file finds (None when not listed)
};

// The disk the fake procedures work on; tests reset it as they need.
FakeDisk& Disk();
