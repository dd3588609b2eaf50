// Code-page conversions where the platform has none to offer: UTF-8 by the
// standard's rules, and the ANSI code page Windows would use for the locale.

#include <array>
#include <cstring>

#include "ansi_code_page.h"
#include "codepage.h"
#include "utf8_standard.h"

namespace {

const AnsiTable& AnsiBytes() { return *ActiveAnsiCodePage().singleByte; }

}  // namespace

Text SystemUtf8ToText(const std::uint8_t* data, std::int64_t count) {
  if (data == nullptr || count <= 0) return Text();
  return utf8::DecodeToText(data, static_cast<std::size_t>(count), [](char16_t* out, const std::uint8_t*, std::size_t) {
    *out = u'\uFFFD';
    return out + 1;
  });
}

std::string TextToAnsiBytes(TextView text) {
  if (const AnsiCodePage& page = ActiveAnsiCodePage(); page.doubleByte) return DoubleByteBytes(*page.doubleByte, text);
  const AnsiTable& table = AnsiBytes();
  std::string bytes(text.size(), '\0');
  const std::size_t count = text.size();
  std::size_t i = 0;
  while (i < count) {
    // ASCII units narrow as they are, eight at a time where the run is long enough.
    std::uint64_t block[2];
    while (i + 8 <= count &&
           (std::memcpy(block, text.data() + i, 16), ((block[0] | block[1]) & 0xFF80FF80FF80FF80ull) == 0)) {
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<char>(text[i + k]);
      i += 8;
    }
    while (i < count && text[i] < 0x80) {
      bytes[i] = static_cast<char>(text[i]);
      ++i;
    }
    if (i < count) {
      bytes[i] = table[text[i]];
      ++i;
    }
  }
  return bytes;
}
