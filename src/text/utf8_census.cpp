#include "utf8_census.h"

#include <algorithm>
#include <cstring>

#include "utf8_standard.h"

namespace {

// How the sequence at the start of `count` bytes reads: whole, broken (a
// maximal ill-formed subpart), or cut: every byte fits, but the bytes end first.
enum class Reading { Whole, Broken, Cut };

Reading ReadSequence(const std::uint8_t* data, std::size_t count, std::size_t& length) {
  const std::uint8_t lead = data[0];
  const auto needed = static_cast<std::size_t>(utf8::SequenceLength(lead));
  length = 1;
  if (needed == 0) return Reading::Broken;
  for (; length < needed; ++length) {
    if (length == count) return Reading::Cut;
    const std::uint8_t next = data[length];
    if (!(length == 1 ? utf8::SecondByteFits(lead, next) : (next & 0xC0) == 0x80)) return Reading::Broken;
  }
  return Reading::Whole;
}

// Whether the eight bytes at `data` all lie in 0x01-0x7F: neither high nor zero.
bool EightAreText(const std::uint8_t* data) {
  std::uint64_t word;
  std::memcpy(&word, data, sizeof word);
  return ((word | (word - 0x0101010101010101ull)) & 0x8080808080808080ull) == 0;
}

}  // namespace

std::size_t Utf8Census::Count(const std::uint8_t* data, std::size_t count) {
  std::size_t at = 0;
  while (at < count) {
    while (at + 8 <= count && EightAreText(data + at)) at += 8;
    if (at == count) break;
    const std::uint8_t byte = data[at];
    if (byte < 0x80) {
      broken_ += byte == 0 ? 1 : 0;
      ++at;
      continue;
    }
    std::size_t length;
    switch (ReadSequence(data + at, count - at, length)) {
      case Reading::Whole:
        ++multiByte_;
        break;
      case Reading::Broken:
        ++broken_;
        break;
      case Reading::Cut:
        return at;
    }
    at += length;
  }
  return count;
}

void Utf8Census::Add(const std::uint8_t* data, std::size_t count) {
  if (carried_ > 0) {
    // The sequence cut short, with the bytes that may finish it: it takes all
    // it had before, and at most kLongest - 1 more.
    const std::size_t more = std::min(count, kLongest - 1);
    std::copy_n(data, more, carry_ + carried_);
    std::size_t length;
    const Reading reading = ReadSequence(carry_, carried_ + more, length);
    if (reading == Reading::Cut) {  // still short: all of `data` went into it
      carried_ += more;
      return;
    }
    ++(reading == Reading::Whole ? multiByte_ : broken_);
    data += length - carried_;
    count -= length - carried_;
    carried_ = 0;
  }
  const std::size_t counted = Count(data, count);
  carried_ = count - counted;
  std::copy_n(data + counted, carried_, carry_);
}
