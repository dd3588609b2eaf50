// Code-page conversions where the platform has none to offer: UTF-8 by the
// standard's rules, and Windows-1252 standing for the ANSI code page.

#include "codepage_portable.h"

#include <array>

#include "codepage.h"
#include "utf8_standard.h"

namespace {

constexpr char kDefaultCharacter = '?';

// Windows-1252 bytes 0x80-0x9F. The five bytes Windows leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value.
// clang-format off
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

}  // namespace

// The byte of every 16-bit unit, looked up rather than searched for.
const UnitToByte& AnsiCodePageTable() {
  static const UnitToByte table = [] {
    UnitToByte bytes;
    bytes.fill(kDefaultCharacter);
    for (unsigned unit = 0; unit < 0x100; ++unit) {
      if (unit < 0x80 || unit >= 0xA0) bytes[unit] = static_cast<char>(unit);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) bytes[kHighControls[i]] = static_cast<char>(0x80 + i);
    return bytes;
  }();
  return table;
}

Text SystemUtf8ToText(const std::uint8_t* data, std::int64_t count) {
  if (data == nullptr || count <= 0) return Text();
  return utf8::DecodeToText(data, static_cast<std::size_t>(count), [](char16_t* out, const std::uint8_t*, std::size_t) {
    *out = u'\uFFFD';
    return out + 1;
  });
}

void AppendTextAsAnsi(std::string& bytes, TextView text) {
  const UnitToByte& table = AnsiCodePageTable();
  const std::size_t start = bytes.size();
  bytes.resize(start + text.size());
  char* const out = bytes.data() + start;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = table[text[i]];
}

void AppendUtf8AsAnsi(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  const std::size_t start = bytes.size();
  bytes.resize(start + count);
  char* const end = TranscodeUtf8(data, count, bytes.data() + start, AnsiCodePageTable());
  bytes.resize(static_cast<std::size_t>(end - bytes.data()));
}
