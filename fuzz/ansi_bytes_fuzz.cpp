// Text to Windows-1252: one byte per unit; ASCII and U+00A0-U+00FF stand for
// themselves; anything else is either a byte of 0x80-0x9F that reads back as
// the same unit or, when no byte reads back as it, the default character '?'.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "ansi_conversion.h"
#include "fuzz_support.h"

namespace {

// What bytes 0x80-0x9F read as; the five without a character read as the C1
// control of their own value, as they do on Windows.
constexpr std::array<char16_t, 32> kReadBack = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

bool StandsForItself(char16_t unit) { return unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF); }

bool HasHighByte(char16_t unit) { return std::find(kReadBack.begin(), kReadBack.end(), unit) != kReadBack.end(); }

void CheckByte(char16_t unit, unsigned char byte) {
  if (StandsForItself(unit)) {
    Require(byte == unit, "ASCII and U+00A0-U+00FF stand for themselves");
  } else if (byte >= 0x80 && byte <= 0x9F) {
    Require(kReadBack[byte - 0x80] == unit, "a byte of 0x80-0x9F reads back as its unit");
  } else {
    Require(byte == '?' && !HasHighByte(unit), "'?' only for a unit no byte stands for");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseLocaleCodePage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text text = TextOfUnits(data, size);
  const std::string bytes = TextToAnsiBytes(text);
  Require(bytes.size() == text.size(), "one byte per unit");
  for (std::size_t i = 0; i < text.size(); ++i) CheckByte(text[i], static_cast<unsigned char>(bytes[i]));
  return 0;
}
