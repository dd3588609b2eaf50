// Code-page conversions by the Win32 calls: UTF-8 through CP_UTF8, the ANSI code
// page through CP_ACP. Each is one call into room sized from its input: UTF-16
// never has more units than the UTF-8 had bytes, and a unit never needs more
// bytes than the code page's longest character.

#include <windows.h>

#include "codepage.h"
#include "wide_text.h"

namespace {

int LongestAnsiCharacter() {
  static const int longest = [] {
    CPINFO info{};
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 0 ? static_cast<int>(info.MaxCharSize) : 2;
  }();
  return longest;
}

// Decodes into `out`, which has room for `count` units; the number of units written.
int Utf8ToUnits(const std::uint8_t* data, int count, wchar_t* out) {
  const int written = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data), count, out, count);
  return written > 0 ? written : 0;
}

// Appends the ANSI bytes of `count` units.
void AppendUnitsAsAnsi(std::string& bytes, const wchar_t* units, int count) {
  if (count <= 0) return;
  const std::size_t start = bytes.size();
  const int room = count * LongestAnsiCharacter();
  bytes.resize(start + static_cast<std::size_t>(room));
  const int written = WideCharToMultiByte(CP_ACP, 0, units, count, bytes.data() + start, room, nullptr, nullptr);
  bytes.resize(start + (written > 0 ? static_cast<std::size_t>(written) : 0));
}

}  // namespace

int AnsiCodePageNumber() { return static_cast<int>(GetACP()); }

Text SystemUtf8ToText(const std::uint8_t* data, std::int64_t count) {
  Text text;
  if (data == nullptr || count <= 0 || count > INT_MAX) return text;
  text.resize(static_cast<std::size_t>(count));
  text.resize(static_cast<std::size_t>(Utf8ToUnits(data, static_cast<int>(count), Wide(text.data()))));
  return text;
}

void AppendTextAsAnsi(std::string& bytes, TextView text) {
  if (text.size() > INT_MAX / 4) return;
  AppendUnitsAsAnsi(bytes, Wide(text.data()), static_cast<int>(text.size()));
}

void AppendUtf8AsAnsi(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  if (count == 0 || count > INT_MAX / 4) return;
  std::unique_ptr<wchar_t[]> units(new wchar_t[count]);
  AppendUnitsAsAnsi(bytes, units.get(), Utf8ToUnits(data, static_cast<int>(count), units.get()));
}
