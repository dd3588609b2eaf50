#pragma once
// The program's own byte-wise UTF-8 decoder. It never fails: bytes that start no
// usable sequence are dropped one at a time, continuation bytes are not checked,
// and four-byte sequences keep only the low 16 bits of their value.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ascii_run.h"

// One step at `offset`, short of `length`: hands its unit, if it has one, to
// `append` and returns where the next step stands.
template <typename Append>
inline std::int32_t DecodeStep(const std::uint8_t* data, std::int32_t offset, std::int32_t length, Append&& append) {
  const std::uint32_t b = data[offset];
  if (b <= 0x7F) {
    append(b);
    return offset + 1;
  }
  if (b < 0xC2) return offset + 1;
  if (b <= 0xDF && offset < length - 1) {
    append(((b & 0x1F) << 6) | (data[offset + 1] & 0x3F));
    return offset + 2;
  }
  if (b <= 0xEF && offset < length - 2) {
    // Only 0xE0-0xEF get here (0xC2-0xDF ran out of room above), so 0x1F acts as 0x0F.
    append(((b & 0x1F) << 12) | ((data[offset + 1] & 0x3F) << 6) | (data[offset + 2] & 0x3F));
    return offset + 3;
  }
  if (b <= 0xF4 && offset < length - 3) {
    const std::uint32_t value = ((b & 0x0F) << 18) | ((data[offset + 1] & 0x3F) << 12) |
                                ((data[offset + 2] & 0x3F) << 6) | (data[offset + 3] & 0x3F);
    append(value & 0xFFFF);  // no surrogate pair: the low 16 bits only
    return offset + 4;
  }
  return offset + 1;
}

// How far steps taken at once went: the bytes they took, and how many they were.
struct StepsTaken {
  std::int32_t bytes = 0;
  std::int32_t steps = 0;
};

// Where DecodeStretch stopped.
struct StretchEnd {
  StepsTaken taken;
  char16_t* out;     // past the last unit written
  std::int32_t run;  // where it stopped before a long run of ASCII, the run's length; else 0
};

// Takes at most `most` steps from `data` on that start before `end`, as
// DecodeStep takes them where each has room for the longest sequence: `data`
// reaches three bytes past `end`, and so does the content. Writes each unit but
// zero ones from `out` on, which has room for `most` of them. May stop before a
// run of at least `directRun` bytes 0x01-0x7F (measured no further than the
// steps left allow), for the caller to take whole. Sixteen or thirty-two bytes
// at a time where the processor has the instructions and the bytes are ASCII,
// or leads of two or three bytes each followed by its continuation bytes, as
// text mostly is: the steps then start at every byte that continues nothing.
StretchEnd DecodeStretch(const std::uint8_t* data, std::int32_t end, std::int32_t most, char16_t* out,
                         std::int32_t directRun);

// Every way of taking a stretch that this processor can run, the plainest
// first, for holding them against each other.
using StretchDecoder = StretchEnd (*)(const std::uint8_t*, std::int32_t, std::int32_t, char16_t*, std::int32_t);
std::vector<StretchDecoder> StretchDecoders();

// Decodes step by step, `onStep(offset, length)` running before every step and
// each unit but zero ones going to `put(unit)`, except that steps may go at
// once where the hook would only count them: `pacer.QuietSteps()` is how many steps from the next one on
// would do nothing but be counted, and `pacer.PassQuietly(count)` counts that
// many. Such steps, never more than that nor reaching `stop`, go to
// `putStretch(bytes, end, most, taken)`, which takes at most `most` of the steps
// from `bytes` on that start before `end` (as DecodeStretch, whose conditions
// hold) and adds what it took to `taken`, without their coming to `onStep`;
// every other step runs with the hook, so the hook sees the same offsets where
// it does anything.
//
// Takes the steps from `offset` on that start before `stop`, of `length` bytes
// of which `data` holds those from `offset` on, and returns where the next step
// stands. A step reads at most four bytes, so `data` must reach three bytes past
// `stop`; then the steps are those of one decode of all `length` bytes, however
// they are cut. With `stop` == `length`, the last step too, on the zero byte
// that must follow the content.
template <typename Pacer, typename StepHook, typename Put, typename PutStretch>
std::int32_t DecodeUtf8RunsFrom(const std::uint8_t* data, std::int32_t offset, std::int32_t stop, std::int32_t length,
                                Pacer& pacer, StepHook&& onStep, Put&& put, PutStretch&& putStretch) {
  auto append = [&put](std::uint32_t unit) {
    if (unit != 0) put(static_cast<char16_t>(unit));  // a zero unit never enters the text
  };
  // The steps that start before this have room for the longest sequence.
  const std::int32_t roomy = std::min(stop, length - 3);
  for (;;) {
    const std::int32_t quiet = pacer.QuietSteps();
    if (quiet > 0 && offset < roomy) {
      StepsTaken taken;
      putStretch(data, roomy - offset, quiet, taken);
      pacer.PassQuietly(taken.steps);
      data += taken.bytes;
      offset += taken.bytes;
    }
    if (offset >= stop) {
      // The step at offset == length reads the terminating zero byte, which adds
      // nothing; stopping there also keeps offset from passing INT32_MAX.
      if (stop >= length) onStep(offset, length);
      return offset;
    }
    onStep(offset, length);
    const std::int32_t next = DecodeStep(data, 0, length - offset, append);
    data += next;
    offset += next;
  }
}
