#pragma once
// An in-memory disk behind the file access procedures, with faults on command,
// for what real files can't be made to do on cue.

#include <map>
#include <string>

#include "text.h"

struct FakeDisk {
  std::map<Text, std::string> files;

  // Faults. Each count is used up as the fault strikes.
  int fullDiskSessions = 0;    // writing sessions that find the disk full...
  std::size_t roomBytes = 0;   // ...after this many bytes
  int failingCloses = 0;       // closes after writing that report an error
  std::string growAfterQuery;  // appended to a file right after its size was asked
  bool shortRead = false;      // reads stop one byte early
  bool failingRead = false;    // reads report an error
};

// The disk the fake procedures work on; tests reset it as they need.
FakeDisk& Disk();
