#pragma once
// The converted content written into a file a few megabytes at a time.

#include <cstdint>
#include <functional>
#include <string>

#include "file_access.h"

class PageEncoder;

// Converts TextToAnsiBytes(SystemUtf8ToText(data, count)) onto the end of
// `gathered` without the whole text ever being held: a piece at a time, each
// cut where no decoder can read the bytes differently from the whole, with
// `afterPiece()` run between pieces; whenever a few megabytes have gathered,
// they are written into the open file (WriteGathered). In a web page, `page`
// converts instead. False when a write failed.
bool WriteUtf8AsAnsi(File& file, std::string& gathered, const std::uint8_t* data, std::int64_t count,
                     const std::function<void()>& afterPiece, PageEncoder* page = nullptr);

// Writes what has gathered into the open file, and empties it: in a web page
// what `page` keeps back stays, unless `last` (as PageEncoder::Release).
bool WriteGathered(File& file, std::string& gathered, PageEncoder* page, bool last);

// Where a piece of the `count` bytes at `data` may end (as IsSafeEnd tells),
// the nearest to their end among the last few; 0 where none of those may.
std::int64_t SafeEndNear(const std::uint8_t* data, std::int64_t count);

// Writes `bytes` into the open file in large pieces.
bool WriteInPieces(File& file, const std::string& bytes);
