#pragma once
// What the fuzz targets share: Text made from fuzz input, a loud stop when a
// property breaks, and a plain UTF-8 encoder to hold the decoders against.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text.h"

// Stops the run with a crash that libFuzzer keeps, naming the property that broke.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// Two input bytes per 16-bit unit, low byte first; an odd last byte is left out.
inline Text TextOfUnits(const std::uint8_t* data, std::size_t size) {
  Text text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  return text;
}

// The UTF-8 of one code point: a lead marking the length, then six bits a byte.
inline void AppendUtf8Of(std::string& bytes, std::uint32_t cp) {
  if (cp < 0x80) {
    bytes.push_back(static_cast<char>(cp));
    return;
  }
  const int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
  constexpr std::uint32_t kLeadMarkers[] = {0x00, 0xC0, 0xE0, 0xF0};
  bytes.push_back(static_cast<char>(kLeadMarkers[tail] | (cp >> (6 * tail))));
  for (int k = tail - 1; k >= 0; --k) bytes.push_back(static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F)));
}

// True when every surrogate is a high one directly followed by a low one.
inline bool IsWellFormedUtf16(TextView text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsLowSurrogate(text[i])) return false;
    if (!IsHighSurrogate(text[i])) continue;
    if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) return false;
    ++i;
  }
  return true;
}

// The UTF-8 of well-formed UTF-16.
inline std::string Utf8Of(TextView text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (IsHighSurrogate(cp) && i + 1 < text.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    AppendUtf8Of(bytes, cp);
  }
  return bytes;
}
