#pragma once
// The program's own byte-wise UTF-8 decoder. It never fails: bytes that start no
// usable sequence are dropped one at a time, continuation bytes are not checked,
// and four-byte sequences keep only the low 16 bits of their value.

#include <algorithm>
#include <cstdint>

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

// Decodes step by step, `onStep(offset, length)` running before every step and
// each unit but zero ones going to `put(unit)`, except that a run of bytes
// 0x01-0x7F may go at once where the hook would only count its steps:
// `pacer.QuietSteps()` is how many steps from the next one on would do nothing
// but be counted, and `pacer.PassQuietly(count)` counts that many. Such a run,
// never longer than that nor reaching `stop`, goes to `putRun(bytes, count)`
// without its steps coming to `onStep`; every other step runs with the hook,
// so the hook sees the same offsets where it does anything.
//
// Takes the steps from `offset` on that start before `stop`, of `length` bytes
// of which `data` holds those from `offset` on, and returns where the next step
// stands. A step reads at most four bytes, so `data` must reach three bytes past
// `stop`; then the steps are those of one decode of all `length` bytes, however
// they are cut. With `stop` == `length`, the last step too, on the zero byte
// that must follow the content.
template <typename Pacer, typename StepHook, typename Put, typename PutRun>
std::int32_t DecodeUtf8RunsFrom(const std::uint8_t* data, std::int32_t offset, std::int32_t stop, std::int32_t length,
                                Pacer& pacer, StepHook&& onStep, Put&& put, PutRun&& putRun) {
  auto append = [&put](std::uint32_t unit) {
    if (unit != 0) put(static_cast<char16_t>(unit));  // a zero unit never enters the text
  };
  for (;;) {
    // A lone ASCII byte, as between words in other scripts, is cheaper as a step.
    // The second byte is there: the first is not the zero byte after the content.
    if (IsAsciiRunByte(data[0]) && IsAsciiRunByte(data[1])) {
      const std::int32_t quiet = std::min(pacer.QuietSteps(), stop - offset);
      const std::int32_t run = AsciiRun(data, quiet);
      if (run > 0) {
        putRun(data, run);
        pacer.PassQuietly(run);
        data += run;
        offset += run;
        continue;  // where the pacer had no more room, the run may go on after the step
      }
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
