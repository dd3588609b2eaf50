#pragma once
// Standard (well-formed) UTF-8 decoding into UTF-16, as the Unicode standard
// defines it. What happens to ill-formed input is the caller's choice: it gets
// each maximal subpart that starts no valid sequence.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text.h"

namespace utf8 {

// Length of a valid sequence starting with `lead`, or 0 when no sequence starts with it.
inline int SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// The allowed range of the byte after `lead`; the later ones are always 0x80-0xBF.
inline bool SecondByteFits(std::uint8_t lead, std::uint8_t second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;  // no overlong forms
    case 0xED:
      return second >= 0x80 && second <= 0x9F;  // no surrogates
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;  // no overlong forms
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;  // nothing above U+10FFFF
    default:
      return second >= 0x80 && second <= 0xBF;
  }
}

inline char16_t* PutCodePoint(char16_t* out, std::uint32_t cp) {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  return out;
}

// Whether the sixteen bytes at `bytes` are all ASCII.
inline bool SixteenAreAscii(const std::uint8_t* bytes) {
  std::uint64_t halves[2];
  std::memcpy(halves, bytes, 16);
  return ((halves[0] | halves[1]) & 0x8080808080808080ull) == 0;
}

// Copies the run of ASCII bytes from `i` on, sixteen at a time, as units to
// `out`; returns where the run ended (a few ASCII bytes may be left for the caller).
inline std::size_t WidenAscii(const std::uint8_t* data, std::size_t i, std::size_t count, char16_t*& out) {
  while (i + 16 <= count && SixteenAreAscii(data + i)) {
    for (int k = 0; k < 16; ++k) out[k] = data[i + k];
    out += 16;
    i += 16;
  }
  return i;
}

// Decodes the sequence that starts with the non-ASCII byte at `i`, the common
// well-formed cases first (accented letters, then quotes and euro signs).
// `put(cp)` takes each scalar value; `onInvalid(subpart, length)` each maximal
// ill-formed subpart. Returns where the next sequence starts.
template <typename Put, typename OnInvalid>
inline std::size_t DecodeSequence(const std::uint8_t* data, std::size_t i, std::size_t count, Put&& put,
                                  OnInvalid&& onInvalid) {
  const std::uint8_t lead = data[i];
  if (lead >= 0xC2 && lead <= 0xDF && i + 1 < count && (data[i + 1] & 0xC0) == 0x80) {
    put(((lead & 0x1Fu) << 6) | (data[i + 1] & 0x3Fu));
    return i + 2;
  }
  if (lead >= 0xE1 && lead <= 0xEC && i + 2 < count && (data[i + 1] & 0xC0) == 0x80 && (data[i + 2] & 0xC0) == 0x80) {
    put(((lead & 0x0Fu) << 12) | ((data[i + 1] & 0x3Fu) << 6) | (data[i + 2] & 0x3Fu));
    return i + 3;
  }
  const int length = SequenceLength(lead);
  std::size_t taken = 1;  // bytes of the sequence that fit so far; a lead of length 0 stays alone
  while (taken < static_cast<std::size_t>(length) && i + taken < count) {
    const std::uint8_t next = data[i + taken];
    const bool fits = taken == 1 ? SecondByteFits(lead, next) : (next & 0xC0) == 0x80;
    if (!fits) break;
    ++taken;
  }
  if (taken == static_cast<std::size_t>(length)) {
    std::uint32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (data[i + k] & 0x3F);
    put(cp);
  } else {
    onInvalid(data + i, taken);
  }
  return i + taken;
}

// Decodes `count` bytes into `out`, which has room for `count` units: no input
// byte ever yields more than one unit, so long as `onInvalid` keeps to that too.
// `onInvalid(out, subpart, length)` writes what stands for each maximal
// ill-formed subpart and returns the new end. Returns the end of the output.
template <typename OnInvalid>
char16_t* Decode(const std::uint8_t* data, std::size_t count, char16_t* out, OnInvalid&& onInvalid) {
  std::size_t i = 0;
  while (i < count) {
    // Markup is mostly ASCII: take sixteen such bytes at a time.
    i = WidenAscii(data, i, count, out);
    while (i < count && data[i] < 0x80) *out++ = data[i++];  // the rest of a short run
    if (i >= count) break;
    i = DecodeSequence(
        data, i, count, [&out](std::uint32_t cp) { out = PutCodePoint(out, cp); },
        [&](const std::uint8_t* subpart, std::size_t length) { out = onInvalid(out, subpart, length); });
  }
  return out;
}

// Decodes `count` bytes into a new text.
template <typename OnInvalid>
Text DecodeToText(const std::uint8_t* data, std::size_t count, OnInvalid&& onInvalid) {
  Text text(count, u'\0');
  char16_t* const end = Decode(data, count, text.data(), onInvalid);
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

// Whether all `count` bytes are well-formed UTF-8: decoding them replaces nothing.
inline bool IsWellFormed(const std::uint8_t* data, std::size_t count) {
  bool wellFormed = true;
  std::size_t i = 0;
  while (wellFormed && i < count) {
    while (i + 16 <= count && SixteenAreAscii(data + i)) i += 16;
    while (i < count && data[i] < 0x80) ++i;
    if (i < count) {
      i = DecodeSequence(
          data, i, count, [](std::uint32_t) {}, [&](const std::uint8_t*, std::size_t) { wellFormed = false; });
    }
  }
  return wellFormed;
}

}  // namespace utf8
