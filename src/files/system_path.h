#pragma once
// Windows builds only: paths as they go to and come from the Win32 file functions.

#include "file_access.h"
#include "text.h"

// `path` (up to its first zero) as a Win32 file function should be given it. A
// path shorter than MAX_PATH stays as it is, so that it means what it always
// meant. A longer one, which the plain form cannot reach, is made full as the
// plain form would read it ('/' as '\', "." and ".." resolved, relative to the
// current folder) and takes the "\\?\" form that has no such limit:
// "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a network path. A
// path in that form already stays as it is.
Text SystemPath(TextView path);

// What the plain form of `path` stands for, in full ('/' as '\', "." and ".."
// resolved, relative to the current folder); empty when Windows won't say.
Text FullPath(const Text& path);

// The "\\?\" path of the open file `handle` with every link resolved, found from
// its name on its volume and the drive that leads to the file of `identity`; for
// where GetFinalPathNameByHandleW gives up (Wine does beyond MAX_PATH).
bool FinalPathThroughDrive(void* handle, const FileIdentity& identity, Text& path);
