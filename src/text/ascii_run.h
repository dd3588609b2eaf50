#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// How many of the `most` bytes from `data` on lie in 0x01-0x7F before the
// first that does not: sixteen or thirty-two at a time where the processor
// has the instructions. Reads no byte past data[most - 1].
std::int32_t AsciiRunLength(const std::uint8_t* data, std::int32_t most);

// Every way of finding the run that this processor can run, the plainest
// first, for holding them against each other.
using AsciiRunFinder = std::int32_t (*)(const std::uint8_t* data, std::int32_t most);
std::vector<AsciiRunFinder> AsciiRunFinders();

// Whether none of the `count` characters at `data` is above ASCII; bytes go
// eight at a time.
bool AllAscii(const std::uint8_t* data, std::size_t count);
bool AllAscii(const char16_t* data, std::size_t count);

// A zero byte ends a run too: the decoder drops it, where a run would keep it.
inline bool IsAsciiRunByte(std::uint8_t byte) { return static_cast<std::uint8_t>(byte - 1) < 0x7F; }

// AsciiRunLength, with the first eight bytes looked at here, all at once: most
// runs in text are short, and they need no call.
inline std::int32_t AsciiRun(const std::uint8_t* data, std::int32_t most) {
  if (most < 8) {
    std::int32_t n = 0;
    while (n < most && IsAsciiRunByte(data[n])) ++n;
    return n;
  }
  std::uint64_t word;
  std::memcpy(&word, data, sizeof word);
  // The high bit of every byte of 0x80 or more, or of zero, where taking one
  // away borrows. A borrow from a zero may mark the bytes above it too, but the
  // lowest mark is exact.
  const std::uint64_t stops = (word | (word - 0x0101010101010101ull)) & 0x8080808080808080ull;
  if (stops != 0) return std::countr_zero(stops) / 8;  // the lowest address is the lowest byte
  return 8 + AsciiRunLength(data + 8, most - 8);
}
