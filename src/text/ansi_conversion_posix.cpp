// Code-page conversions where the platform has none to offer: UTF-8 by the
// standard's rules, and the ANSI code page Windows would use for the locale.

#include <algorithm>

#include "ansi_code_page_posix.h"
#include "ansi_conversion.h"
#include "utf8_standard.h"

const UnitToByte* AnsiCodePageTable() { return ActiveAnsiCodePage().singleByte.get(); }

int AnsiCodePageNumber() { return ActiveAnsiCodePage().number; }

Text SystemUtf8ToText(const std::uint8_t* data, std::int64_t count) {
  if (data == nullptr || count <= 0) return Text();
  return utf8::DecodeToText(data, static_cast<std::size_t>(count), [](char16_t* out, const std::uint8_t*, std::size_t) {
    *out = u'\uFFFD';
    return out + 1;
  });
}

void AppendTextAsAnsi(std::string& bytes, TextView text) {
  const UnitToByte* table = AnsiCodePageTable();
  if (!table) {
    bytes += DoubleByteBytes(*ActiveAnsiCodePage().doubleByte, text);
    return;
  }
  const std::size_t start = bytes.size();
  bytes.resize(start + text.size());
  char* const out = bytes.data() + start;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = (*table)[text[i]];
}

void AppendUtf8AsAnsi(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  const UnitToByte* table = AnsiCodePageTable();
  // A double-byte code page has no fused path: its text is decoded first.
  if (!table) return AppendTextAsAnsi(bytes, SystemUtf8ToText(data, static_cast<std::int64_t>(count)));
  const std::size_t start = bytes.size();
  bytes.resize(start + count);
  char* const end = TranscodeUtf8(data, count, bytes.data() + start, *table);
  bytes.resize(static_cast<std::size_t>(end - bytes.data()));
}

// Every character without a byte of its own becomes '?', and nothing else does
// but '?' itself: the conversion had a byte for everything when it wrote no
// more of them than the input held.
bool AppendUtf8AsAnsiExactly(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  const std::size_t start = bytes.size();
  AppendUtf8AsAnsi(bytes, data, count);
  return std::count(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), '?') ==
         std::count(data, data + count, '?');
}

bool AppendTextAsAnsiExactly(std::string& bytes, TextView text) {
  const std::size_t start = bytes.size();
  AppendTextAsAnsi(bytes, text);
  return std::count(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), '?') ==
         std::count(text.begin(), text.end(), u'?');
}

bool AnsiHas(char16_t unit) {
  if (unit == u'?') return true;
  const AnsiCodePage& page = ActiveAnsiCodePage();
  return page.singleByte ? (*page.singleByte)[unit] != '?' : (*page.doubleByte)[unit] != '?';
}
