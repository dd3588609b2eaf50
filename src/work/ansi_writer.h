#pragma once
// The converted content written into a file a few megabytes at a time.

#include <cstdint>
#include <functional>
#include <string>

#include "file_access.h"

class PageEncoder;

// Writes TextToAnsiBytes(SystemUtf8ToText(data, count)) into the open file
// without the whole text ever being held: a piece at a time, each cut where no
// decoder can read the bytes differently from the whole, written a few
// megabytes at a time, with `afterPiece()` run between pieces. In a web page,
// `page` converts instead, and the bytes it keeps back are written later.
bool WriteUtf8AsAnsi(File& file, const std::uint8_t* data, std::int64_t count, const std::function<void()>& afterPiece,
                     PageEncoder* page = nullptr);

// Where a piece of the `count` bytes at `data` may end (as IsSafeEnd tells),
// the nearest to their end among the last few; 0 where none of those may.
std::int64_t SafeEndNear(const std::uint8_t* data, std::int64_t count);

// Writes `bytes` into the open file in large pieces.
bool WriteInPieces(File& file, const std::string& bytes);
