#pragma once
// The byte-wise decoder (utf8_decoder.h) over a whole buffer at once, as the
// tests, fuzz targets and benchmarks hold it against others.

#include <cstdint>

#include "text.h"
#include "utf8_decoder.h"

// DecodeUtf8RunsFrom over all `length` bytes of `data`.
template <typename Pacer, typename StepHook, typename Put, typename PutStretch>
void DecodeUtf8Runs(const std::uint8_t* data, std::int32_t length, Pacer& pacer, StepHook&& onStep, Put&& put,
                    PutStretch&& putStretch) {
  DecodeUtf8RunsFrom(data, 0, length, length, pacer, onStep, put, putStretch);
}

// Decodes `length` bytes of `data`, handing each unit but zero ones to
// `put(unit)`. `data` must hold at least one zero byte after the content, on
// which the final step stands. `onStep(offset, length)` runs before every step,
// including that one, at offset == length.
template <typename StepHook, typename Put>
void DecodeUtf8(const std::uint8_t* data, std::int32_t length, StepHook&& onStep, Put&& put) {
  struct NoQuietSteps {  // every step comes to the hook
    std::int32_t QuietSteps() const { return 0; }
    void PassQuietly(std::int32_t) {}
  } none;
  DecodeUtf8Runs(data, length, none, onStep, put, [](const std::uint8_t*, std::int32_t, std::int32_t, StepsTaken&) {});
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
