#include "codepage.h"

#include <algorithm>

namespace {

// Large enough to make the per-call cost vanish, small enough to stay in cache.
constexpr std::size_t kChunkUnits = 64 * 1024;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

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
