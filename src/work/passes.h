#pragma once
// The two conversion passes over the file list (the rows of control 0). Each
// file is decoded from UTF-8 and written back over itself in the ANSI code
// page, read a piece at a time where a new file takes its place and whole where
// it is written in place; files that can't be read or written are reported and
// left as they were.

#include <cstdint>

#include "text.h"

class Toolkit;

// Decodes with the program's own byte-wise decoder, showing name:offset/length
// in the window title at every step and keeping the window alive meanwhile.
void RunManualPass(Toolkit& toolkit);

// Decodes with the platform's UTF-8 conversion, showing each file's path as the title.
void RunLibraryPass(Toolkit& toolkit);

// The two passes, reading a page that is rewritten beside itself `pieceBytes` at a time.
void RunManualPassInPieces(Toolkit& toolkit, std::int32_t pieceBytes);
void RunLibraryPassInPieces(Toolkit& toolkit, std::int32_t pieceBytes);
