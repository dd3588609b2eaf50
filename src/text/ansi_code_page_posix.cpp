// The ANSI code page's tables from the C library's iconv converters, with
// what Windows has and the library lacks. Each byte, or lead and trail pair,
// is read by the library into a unit (the forward table); the unit-to-bytes
// table is its reverse, so that only exact mappings are written and every
// other unit becomes '?', as Windows does with no best fit at hand.

#include "ansi_code_page_posix.h"

#include <iconv.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ansi_conversion.h"

namespace {

constexpr char kDefaultCharacter = '?';

struct ByteRange {
  std::uint8_t first, last;
};

// A user-defined (end-user character) area: every trail of every lead, row by row.
struct UserArea {
  ByteRange leads;
  std::array<ByteRange, 2> trails;
};

// What Windows' tables of a code page hold beyond the library's.
struct WindowsPage {
  int number;
  // Bytes the library leaves undefined read as themselves in 0x80-0x9F (the C1
  // controls) and, above, as private-use characters counted up from this one.
  char16_t privateUse = 0;
  std::vector<ByteRange> leads = {};  // the lead bytes of a double-byte page
  // Read as private-use characters counted up from U+E000, area after area.
  std::vector<UserArea> userAreas = {};
  bool undefinedPairsContinueUserAreas = false;  // then every other undefined pair, in order
  // Characters Windows writes with another of their byte pairs than the library does.
  std::vector<char16_t> writtenWithLastPair = {};
  // Characters Windows has added at a byte the library leaves undefined.
  std::vector<std::pair<std::uint8_t, char16_t>> added = {};
};

constexpr ByteRange kNoBytes = {1, 0};
constexpr ByteRange kUpperTrails = {0xA1, 0xFE};
constexpr ByteRange kBig5Trails[] = {{0x40, 0x7E}, kUpperTrails};

const std::vector<WindowsPage> kWindowsPages = {
    {.number = 874, .privateUse = 0xF8C1},
    {.number = 1250},
    {.number = 1251},
    {.number = 1252},
    {.number = 1253, .privateUse = 0xF8F9},
    {.number = 1254},
    {.number = 1255, .privateUse = 0xF88D, .added = {{0xCA, 0x05BA}}},  // HOLAM HASER FOR VAV, Unicode 5.0
    {.number = 1256},
    {.number = 1257, .privateUse = 0xF8FC},
    {.number = 1258},
    {.number = 932, .privateUse = 0xF8F0, .leads = {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {.number = 936,
     .privateUse = 0xF8F5,
     .leads = {{0x81, 0xFE}},
     .userAreas = {{{0xAA, 0xAF}, {{kUpperTrails, kNoBytes}}},
                   {{0xF8, 0xFE}, {{kUpperTrails, kNoBytes}}},
                   {{0xA1, 0xA7}, {{{0x40, 0x7E}, {0x80, 0xA0}}}}},
     .undefinedPairsContinueUserAreas = true},
    {.number = 949,
     .privateUse = 0xF8F7,
     .leads = {{0x81, 0xFE}},
     .userAreas = {{{0xC9, 0xC9}, {{kUpperTrails, kNoBytes}}}, {{0xFE, 0xFE}, {{kUpperTrails, kNoBytes}}}}},
    {.number = 950,
     .privateUse = 0xF8F8,
     .leads = {{0x81, 0xFE}},
     .userAreas = {{{0xFA, 0xFE}, {kBig5Trails[0], kBig5Trails[1]}},
                   {{0x8E, 0xA0}, {kBig5Trails[0], kBig5Trails[1]}},
                   {{0x81, 0x8D}, {kBig5Trails[0], kBig5Trails[1]}}},
     // Box drawing both in Big5's row A2 and in the ETEN row F9.
     .writtenWithLastPair = {0x2550, 0x255E, 0x2561, 0x256A}},
};

bool In(ByteRange range, unsigned byte) { return byte >= range.first && byte <= range.last; }

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (Opened()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // All of `in` converted from the initial state and flushed; nothing on any failure.
  std::optional<std::string> Convert(std::string_view in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* inAt = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    if (iconv(cd_, &inAt, &inLeft, &outAt, &outLeft) != 0) return std::nullopt;  // also a substitution
    if (iconv(cd_, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
    return std::string(out, outAt);
  }

 private:
  iconv_t cd_;
};

constexpr char32_t kNone = 0xFFFFFFFF;

// The unit every code (a byte, or lead << 8 | trail) reads as, or kNone.
using ForwardTable = std::vector<char32_t>;

// The one unit `bytes` read as under the library, or kNone.
char32_t ReadOne(Converter& reader, std::string_view bytes) {
  const auto units = reader.Convert(bytes);
  if (!units || units->size() != 2) return kNone;
  return static_cast<unsigned char>((*units)[0]) | static_cast<unsigned char>((*units)[1]) << 8;
}

bool IsLead(const WindowsPage& page, unsigned byte) {
  for (ByteRange range : page.leads) {
    if (In(range, byte)) return true;
  }
  return false;
}

ForwardTable ReadForward(const WindowsPage& page, Converter& reader) {
  ForwardTable forward(0x10000, kNone);
  char16_t privateUse = page.privateUse;
  for (unsigned byte = 0; byte < 0x100; ++byte) {
    if (IsLead(page, byte)) continue;
    forward[byte] = ReadOne(reader, std::string(1, static_cast<char>(byte)));
    for (const auto& [addedByte, unit] : page.added) {
      if (addedByte == byte) forward[byte] = unit;
    }
    if (forward[byte] != kNone || byte < 0x80) continue;
    if (byte < 0xA0) {
      forward[byte] = byte;
    } else if (privateUse != 0) {
      forward[byte] = privateUse++;
    }
  }
  if (page.leads.empty()) return forward;
  for (unsigned lead = 0x81; lead < 0x100; ++lead) {
    if (!IsLead(page, lead)) continue;
    for (unsigned trail = 0x40; trail < 0xFF; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      forward[lead << 8 | trail] = ReadOne(reader, std::string_view(pair, 2));
    }
  }
  char16_t user = 0xE000;
  for (const UserArea& area : page.userAreas) {
    for (unsigned lead = area.leads.first; lead <= area.leads.last; ++lead) {
      for (ByteRange trails : area.trails) {
        for (unsigned trail = trails.first; trail <= trails.last; ++trail) forward[lead << 8 | trail] = user++;
      }
    }
  }
  if (page.undefinedPairsContinueUserAreas) {
    for (unsigned code = 0x8140; code < 0x10000; ++code) {
      const unsigned trail = code & 0xFF;
      if (forward[code] == kNone && IsLead(page, code >> 8) && trail >= 0x40 && trail != 0x7F && trail != 0xFF) {
        forward[code] = user++;
      }
    }
  }
  return forward;
}

// Unit to code. Where several codes read as one unit, the one the library
// writes (Windows writes the same but for the listed exceptions).
DoubleByteTable Reverse(const WindowsPage& page, const ForwardTable& forward, const char* name) {
  DoubleByteTable codes;
  codes.fill(kDefaultCharacter);
  std::vector<bool> seen(0x10000), shared(0x10000);
  for (unsigned code = 0x10000; code-- > 0;) {  // downwards, so that the first code wins
    const char32_t unit = forward[code];
    if (unit == kNone) continue;
    shared[unit] = seen[unit];
    seen[unit] = true;
    codes[unit] = static_cast<std::uint16_t>(code);
  }
  Converter writer(name, "UTF-16LE");
  for (unsigned unit = 0; unit < 0x10000 && writer.Opened(); ++unit) {
    if (!shared[unit]) continue;
    const char16_t wide = static_cast<char16_t>(unit);
    const auto bytes = writer.Convert(std::string_view(reinterpret_cast<const char*>(&wide), 2));
    if (!bytes || bytes->size() != 2) continue;
    const unsigned code = static_cast<unsigned char>((*bytes)[0]) << 8 | static_cast<unsigned char>((*bytes)[1]);
    if (forward[code] == unit) codes[unit] = static_cast<std::uint16_t>(code);
  }
  for (char16_t unit : page.writtenWithLastPair) {
    for (unsigned code = 0x10000; code-- > 0;) {
      if (forward[code] == unit) {
        codes[unit] = static_cast<std::uint16_t>(code);
        break;
      }
    }
  }
  return codes;
}

// The locale's page, set once by UseLocaleCodePage.
std::optional<AnsiCodePage> localePage;

}  // namespace

AnsiCodePage BuildAnsiCodePage(int number) {
  AnsiCodePage built;
  built.number = number;
  for (const WindowsPage& page : kWindowsPages) {
    if (page.number != number) continue;
    const std::string name = "CP" + std::to_string(number);
    Converter reader("UTF-16LE", name.c_str());
    if (!reader.Opened()) break;
    const ForwardTable forward = ReadForward(page, reader);
    const DoubleByteTable codes = Reverse(page, forward, name.c_str());
    if (!page.leads.empty()) {
      built.doubleByte = std::make_unique<DoubleByteTable>(codes);
    } else {
      built.singleByte = std::make_unique<UnitToByte>();
      for (std::size_t unit = 0; unit < codes.size(); ++unit)
        (*built.singleByte)[unit] = static_cast<char>(codes[unit]);
    }
  }
  return built;
}

void UseLocaleCodePage() {
  if (localePage) return;
  AnsiCodePage page =
      BuildAnsiCodePage(CodePageOfLocaleVariables(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
  if (!page.singleByte && !page.doubleByte) page = BuildAnsiCodePage(1252);
  if (!page.singleByte && !page.doubleByte) {  // no converter at all: ASCII, and '?' for everything else
    page.singleByte = std::make_unique<UnitToByte>();
    page.singleByte->fill(kDefaultCharacter);
    for (unsigned unit = 0; unit < 0x80; ++unit) (*page.singleByte)[unit] = static_cast<char>(unit);
  }
  localePage = std::move(page);
}

const AnsiCodePage& ActiveAnsiCodePage() {
  if (!localePage) {
    std::fputs("quimbly: the ANSI code page was used before UseLocaleCodePage()\n", stderr);
    std::abort();
  }
  return *localePage;
}

std::string DoubleByteBytes(const DoubleByteTable& table, TextView text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    const std::uint16_t code = table[unit];
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
  }
  return bytes;
}
