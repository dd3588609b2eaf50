// Code-page conversions by the Win32 calls: UTF-8 through CP_UTF8, the ANSI code
// page through CP_ACP. Each is one call into room sized from its input: UTF-16
// never has more units than the UTF-8 had bytes, and a unit never needs more
// bytes than the code page's longest character.

#include <windows.h>

#include <array>

#include "ansi_conversion.h"
#include "ascii_run.h"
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

// How the units go: with Windows' look-alikes, or without.
enum class Fit { LookAlike, Exact };

// Appends the ANSI bytes of `count` units, converting exactly when `exact`;
// false when, so converting, some unit had no byte of its own.
bool ConvertUnits(std::string& bytes, const wchar_t* units, int count, bool exact) {
  if (count <= 0) return true;
  const std::size_t start = bytes.size();
  const int room = count * LongestAnsiCharacter();
  bytes.resize(start + static_cast<std::size_t>(room));
  BOOL usedDefault = FALSE;
  const int written = WideCharToMultiByte(CP_ACP, exact ? WC_NO_BEST_FIT_CHARS : 0, units, count, bytes.data() + start,
                                          room, nullptr, exact ? &usedDefault : nullptr);
  bytes.resize(start + (written > 0 ? static_cast<std::size_t>(written) : 0));
  return !usedDefault;
}

// Which units the code page has a byte of its own for, asked of Windows once
// for every unit, the first time a page needs it: a few milliseconds. A byte
// each, not a bit: the look at every unit of a page costs one load.
const std::array<std::uint8_t, 0x10000>& AnsiUnits() {
  static const std::array<std::uint8_t, 0x10000> has = [] {
    std::array<std::uint8_t, 0x10000> units{};
    for (unsigned u = 0; u < 0x10000; ++u) {
      const wchar_t wide = static_cast<wchar_t>(u);
      std::string bytes;
      units[u] = !IsHighSurrogate(u) && !IsLowSurrogate(u) && ConvertUnits(bytes, &wide, 1, true);
    }
    return units;
  }();
  return has;
}

// Whether the code page has a byte of its own for every one of `count` units.
bool AnsiHasAll(const wchar_t* units, int count) {
  const std::array<std::uint8_t, 0x10000>& has = AnsiUnits();
  std::uint8_t all = 1;
  for (int at = 0; at < count; ++at) all &= has[units[at]];
  return all != 0;
}

// The first unit of `text` from `at` on that the code page lacks, or the
// text's size. A block at a time, as AnsiHasAll: most blocks lack none.
std::size_t FirstLacked(TextView text, std::size_t at) {
  constexpr std::size_t kBlock = 16;
  const std::array<std::uint8_t, 0x10000>& has = AnsiUnits();
  for (; at + kBlock <= text.size(); at += kBlock) {
    std::uint8_t all = 1;
    for (std::size_t k = 0; k < kBlock; ++k) all &= has[text[at + k]];
    if (all == 0) break;
  }
  while (at < text.size() && has[text[at]]) ++at;
  return at;
}

// AppendTextAsAnsiOrReferences where every character of the code page is one
// byte: the whole text in one call, a byte a unit, and a reference in place of
// the byte of each unit the code page lacks. On a page dense in characters it
// lacks, a call for each run between them took most of a pass's time under Wine.
void AppendSingleBytesOrReferences(std::string& bytes, TextView text, bool pairs) {
  const std::size_t start = bytes.size();
  ConvertUnits(bytes, Wide(text.data()), static_cast<int>(text.size()), false);
  std::size_t at = FirstLacked(text, 0);
  if (at == text.size()) return;
  if (bytes.size() - start != text.size()) {  // not a byte a unit after all
    bytes.resize(start);
    return AppendTextInRunsOrReferences(bytes, text, pairs);
  }
  const std::string converted = bytes.substr(start + at);  // the bytes of the units from `at` on
  const std::size_t first = at;
  bytes.resize(start + at);
  while (at < text.size()) {
    AppendReferenceAt(bytes, text, at, pairs);
    const std::size_t next = FirstLacked(text, ++at);
    bytes.append(converted, at - first, next - at);
    at = next;
  }
}

// Appends the ANSI bytes of `count` units. A UTF-8 code page has a byte
// sequence for every unit, and can't be asked to convert exactly. Where the
// code page has every unit, as it mostly does, look-alikes change nothing and
// the plain call gives the same bytes: under Wine it takes a ninth of the time
// of the exact one.
void AppendUnitsAsAnsi(std::string& bytes, const wchar_t* units, int count, Fit fit = Fit::LookAlike) {
  ConvertUnits(bytes, units, count, fit == Fit::Exact && GetACP() != CP_UTF8 && !AnsiHasAll(units, count));
}

}  // namespace

void UseLocaleCodePage() {}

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

void AppendTextAsAnsiExactly(std::string& bytes, TextView text) {
  if (text.size() > INT_MAX / 4) return;
  AppendUnitsAsAnsi(bytes, Wide(text.data()), static_cast<int>(text.size()), Fit::Exact);
}

// Where every character of the code page is one byte, converted whole and the
// references put in; else converted whole where the code page has every
// character, as it mostly does, and in runs between those it lacks where not.
void AppendTextAsAnsiOrReferences(std::string& bytes, TextView text, bool pairs) {
  if (text.size() > INT_MAX / 4) return;
  const wchar_t* units = Wide(text.data());
  const int count = static_cast<int>(text.size());
  if (GetACP() != CP_UTF8 && LongestAnsiCharacter() == 1) {
    AppendSingleBytesOrReferences(bytes, text, pairs);
  } else if (GetACP() == CP_UTF8 || AnsiHasAll(units, count)) {
    AppendUnitsAsAnsi(bytes, units, count);
  } else {
    AppendTextInRunsOrReferences(bytes, text, pairs);
  }
}

bool AnsiHas(char16_t unit) { return AnsiUnits()[unit]; }

// The platform's two conversions are most of the time a page takes, and they
// give a run of ASCII back as it is where the code page keeps ASCII: so a long
// run goes around them, where what comes before it ends where no decoder reads
// it differently (what follows starts after ASCII, as in the whole).
namespace {

// `appendUnits(bytes, units, count)` appends what the decoded units become.
template <typename AppendUnits>
void AppendUtf8AsAnsi(std::string& bytes, const std::uint8_t* data, std::size_t count, AppendUnits&& appendUnits) {
  constexpr std::size_t kAroundRun = 64;  // shorter ones save less than another pair of calls costs
  if (count == 0 || count > INT_MAX / 4) return;
  std::unique_ptr<wchar_t[]> units(new wchar_t[count]);
  auto convert = [&](std::size_t from, std::size_t to) {
    if (to > from) {
      appendUnits(bytes, units.get(), Utf8ToUnits(data + from, static_cast<int>(to - from), units.get()));
    }
  };
  const bool around = AnsiKeepsAscii();
  std::size_t done = 0;
  // Every run long enough starting at `at` or later holds the byte kAroundRun - 1
  // further on: where that one ends a run, or sits in a short one, none does, and
  // the look goes on past it. Each byte ahead of `at` is in no run, or in one
  // looked at already. On a page of short words most bytes are never looked at:
  // going through each one took a quarter of a pass under Wine.
  for (std::size_t at = 0; around && at + kAroundRun <= count;) {
    const std::size_t probe = at + kAroundRun - 1;
    if (!IsAsciiRunByte(data[probe])) {
      at = probe + 1;
      continue;
    }
    std::size_t start = probe;
    while (start > at && IsAsciiRunByte(data[start - 1])) --start;
    const std::size_t end =
        probe + static_cast<std::size_t>(AsciiRun(data + probe, static_cast<std::int32_t>(count - probe)));
    if (end - start >= kAroundRun && IsSafeEnd(data, static_cast<std::int64_t>(start))) {
      convert(done, start);
      bytes.append(reinterpret_cast<const char*>(data + start), end - start);
      done = end;
    }
    at = end;
  }
  convert(done, count);
}

}  // namespace

void AppendUtf8AsAnsi(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  AppendUtf8AsAnsi(bytes, data, count,
                   [](std::string& into, const wchar_t* units, int made) { AppendUnitsAsAnsi(into, units, made); });
}

void AppendUtf8AsAnsiExactly(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  AppendUtf8AsAnsi(bytes, data, count, [](std::string& into, const wchar_t* units, int made) {
    AppendUnitsAsAnsi(into, units, made, Fit::Exact);
  });
}

void AppendUtf8AsAnsiOrReferences(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  AppendUtf8AsAnsi(bytes, data, count, [](std::string& into, const wchar_t* units, int made) {
    AppendTextAsAnsiOrReferences(
        into, TextView(reinterpret_cast<const char16_t*>(units), static_cast<std::size_t>(made)), true);
  });
}
