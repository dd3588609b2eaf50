#include "codepage.h"

#include <algorithm>

namespace {

// Large enough to make the per-call cost vanish, small enough to stay in cache.
constexpr std::size_t kChunkUnits = 64 * 1024;

constexpr std::int64_t kPieceBytes = 64 * 1024;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Where a piece of UTF-8 may end near `wanted`: just after an ASCII byte, where
// no decoder can be inside a sequence, valid or not.
std::int64_t PieceEnd(const std::uint8_t* data, std::int64_t wanted, std::int64_t count) {
  for (std::int64_t end = wanted; end > 0; --end) {
    if (data[end - 1] < 0x80) return end;
  }
  for (std::int64_t end = wanted + 1; end < count; ++end) {
    if (data[end - 1] < 0x80) return end;
  }
  return count;
}

}  // namespace

bool WriteTextAsAnsi(File& file, TextView text) {
  while (!text.empty()) {
    std::size_t units = std::min(text.size(), kChunkUnits);
    // A surrogate pair split across chunks would convert as two lone halves.
    if (units < text.size() && IsHighSurrogate(text[units - 1])) --units;
    const std::string bytes = TextToAnsiBytes(text.substr(0, units));
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) return false;
    text.remove_prefix(units);
  }
  return true;
}

bool WriteUtf8AsAnsi(File& file, const std::uint8_t* data, std::int64_t count) {
  while (count > 0) {
    const std::int64_t piece = count <= kPieceBytes ? count : PieceEnd(data, kPieceBytes, count);
    if (!WriteTextAsAnsi(file, SystemUtf8ToText(data, piece))) return false;
    data += piece;
    count -= piece;
  }
  return true;
}
