#pragma once
// The program's own byte-wise UTF-8 decoder. It never fails: bytes that start no
// usable sequence are dropped one at a time, continuation bytes are not checked,
// and four-byte sequences keep only the low 16 bits of their value.

#include <cstdint>

#include "text.h"

// Decodes `length` bytes of `data`, handing each unit but zero ones to
// `put(unit)`. `data` must hold at least one zero byte after the content (the
// last step stands on data[length]). `onStep(offset, length)` runs before every
// step, including the final one at offset == length.
template <typename StepHook, typename Put>
void DecodeUtf8(const std::uint8_t* data, std::int32_t length, StepHook&& onStep, Put&& put) {
  auto append = [&put](std::uint32_t unit) {
    if (unit != 0) put(static_cast<char16_t>(unit));  // a zero unit never enters the text
  };
  std::int32_t offset = 0;
  for (;;) {
    onStep(offset, length);
    // The step at offset == length reads the terminating zero byte, which adds
    // nothing; stopping here also keeps offset from passing INT32_MAX.
    if (offset >= length) break;
    const std::uint32_t b = data[offset];
    if (b <= 0x7F) {
      append(b);
      offset += 1;
    } else if (b < 0xC2) {
      offset += 1;
    } else if (b <= 0xDF && offset < length - 1) {
      append(((b & 0x1F) << 6) | (data[offset + 1] & 0x3F));
      offset += 2;
    } else if (b <= 0xEF && offset < length - 2) {
      // Only 0xE0-0xEF get here (0xC2-0xDF ran out of room above), so 0x1F acts as 0x0F.
      append(((b & 0x1F) << 12) | ((data[offset + 1] & 0x3F) << 6) | (data[offset + 2] & 0x3F));
      offset += 3;
    } else if (b <= 0xF4 && offset < length - 3) {
      const std::uint32_t value = ((b & 0x0F) << 18) | ((data[offset + 1] & 0x3F) << 12) |
                                  ((data[offset + 2] & 0x3F) << 6) | (data[offset + 3] & 0x3F);
      append(value & 0xFFFF);  // no surrogate pair: the low 16 bits only
      offset += 4;
    } else {
      offset += 1;
    }
  }
}

// As DecodeUtf8, into Text.
template <typename StepHook>
Text DecodeUtf8Bytes(const std::uint8_t* data, std::int32_t length, StepHook&& onStep) {
  // Every step consumes at least one byte and appends at most one unit.
  Text text(length > 0 ? static_cast<std::size_t>(length) : 0, u'\0');
  char16_t* out = text.data();
  DecodeUtf8(data, length, onStep, [&out](char16_t unit) { *out++ = unit; });
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}
