#include "ansi_writer.h"

#include <algorithm>

#include "ansi_conversion.h"
#include "page_encoder.h"

namespace {

// Large enough to make the per-call cost vanish, small enough to keep the window
// served about once a millisecond.
constexpr std::int64_t kPieceBytes = 256 * 1024;

// Some systems refuse a single write of many megabytes.
constexpr std::size_t kWriteBytes = 4 << 20;

// Where the piece starting at `data` ends: the safe end nearest before `wanted`,
// else the first after it, else the whole rest.
std::int64_t PieceEnd(const std::uint8_t* data, std::int64_t wanted, std::int64_t count) {
  if (count <= wanted) return count;
  for (std::int64_t end = wanted; end > 0; --end) {
    if (IsSafeEnd(data, end)) return end;
  }
  for (std::int64_t end = wanted + 1; end < count; ++end) {
    if (IsSafeEnd(data, end)) return end;
  }
  return count;
}

}  // namespace

bool WriteUtf8AsAnsi(File& file, std::string& gathered, const std::uint8_t* data, std::int64_t count,
                     const std::function<void()>& afterPiece, PageEncoder* page) {
  while (count > 0) {
    const std::int64_t piece = PieceEnd(data, kPieceBytes, count);
    if (page) {
      page->Utf8(gathered, data, static_cast<std::size_t>(piece));
    } else {
      AppendUtf8AsAnsi(gathered, data, static_cast<std::size_t>(piece));
    }
    data += piece;
    count -= piece;
    if (gathered.size() >= kWriteBytes && !WriteGathered(file, gathered, page, false)) return false;
    if (count > 0) afterPiece();
  }
  return true;
}

// The buffer is kept, emptied, for the next bytes: under Wine a new one of a
// few megabytes for each piece cost a fault for each of its pages.
bool WriteGathered(File& file, std::string& gathered, PageEncoder* page, bool last) {
  if (page) page->Release(gathered, last);
  const bool written = WriteInPieces(file, gathered);
  gathered.clear();
  return written;
}

std::int64_t SafeEndNear(const std::uint8_t* data, std::int64_t count) {
  constexpr std::int64_t kLookBack = 16;  // a safe end is within four bytes of the end in any text
  for (std::int64_t end = count; end > std::max<std::int64_t>(count - kLookBack, 0); --end) {
    if (IsSafeEnd(data, end)) return end;
  }
  return 0;
}

bool WriteInPieces(File& file, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size(); done += kWriteBytes) {
    const std::size_t count = std::min(kWriteBytes, bytes.size() - done);
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(bytes.data() + done), count)) return false;
  }
  return true;
}
