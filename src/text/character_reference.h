#pragma once
// A decimal character reference, "&#8594;", which every browser reads: how a
// web page says a character its code page lacks.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The two decimal digits of every number below 100, in order.
struct DigitPairs {
  char digits[200];
  constexpr DigitPairs() : digits{} {
    for (int n = 0; n < 100; ++n) {
      digits[2 * n] = static_cast<char>('0' + n / 10);
      digits[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
  }
};
inline constexpr DigitPairs kDigitPairs;

// Writes "&#" `character` in decimal ";" at `out`, ten bytes at most; returns
// its end. Two digits at a time, from the last: a page in a script its code
// page lacks is mostly such references, one a letter.
inline char* PutReference(char* out, std::uint32_t character) {
  int count = 1;
  for (std::uint32_t above = 10; count < 7 && character >= above; above *= 10) ++count;
  *out++ = '&';
  *out++ = '#';
  char* const end = out + count;
  char* at = end;
  for (; character >= 100; character /= 100) {
    at -= 2;
    at[0] = kDigitPairs.digits[2 * (character % 100)];
    at[1] = kDigitPairs.digits[2 * (character % 100) + 1];
  }
  if (character >= 10) {
    at[-2] = kDigitPairs.digits[2 * character];
    at[-1] = kDigitPairs.digits[2 * character + 1];
  } else {
    at[-1] = static_cast<char>('0' + character);
  }
  *end = ';';
  return end + 1;
}

// The character the unit at `at` stands for, or with `pairs` that of the
// surrogate pair it begins, `at` then moved to the pair's second unit.
inline std::uint32_t CharacterAt(std::u16string_view text, std::size_t& at, bool pairs) {
  const std::uint32_t unit = text[at];
  if (!pairs || unit < 0xD800 || unit > 0xDBFF || at + 1 >= text.size()) return unit;
  const std::uint32_t next = text[at + 1];
  if (next < 0xDC00 || next > 0xDFFF) return unit;
  ++at;
  return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
}

// Room enough for what one byte of UTF-8 may become.
inline constexpr std::size_t kReferenceRoom = 8;
