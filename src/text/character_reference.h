#pragma once
// A decimal character reference, "&#8594;", which every browser reads: how a
// web page says a character its code page lacks.

#include <cstdint>

// Writes "&#" `character` in decimal ";" at `out`, ten bytes at most; returns its end.
inline char* PutReference(char* out, std::uint32_t character) {
  char digits[7];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + character % 10);
    character /= 10;
  } while (character != 0);
  *out++ = '&';
  *out++ = '#';
  while (count > 0) *out++ = digits[--count];
  *out++ = ';';
  return out;
}

// Room enough for what one byte of UTF-8 may become.
inline constexpr std::size_t kReferenceRoom = 8;
