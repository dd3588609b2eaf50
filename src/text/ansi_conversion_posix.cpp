// Code-page conversions where the platform has none to offer: UTF-8 by the
// standard's rules, and the ANSI code page Windows would use for the locale.

#include <algorithm>
#include <memory>

#include "ansi_code_page_posix.h"
#include "ansi_conversion.h"
#include "character_reference.h"
#include "utf8_standard.h"

const UnitToByte* AnsiCodePageTable() { return ActiveAnsiCodePage().singleByte.get(); }

const UnitReferences& AnsiCodePageReferences() {
  static const std::unique_ptr<const UnitReferences> references =
      std::make_unique<UnitReferences>(*AnsiCodePageTable());
  return *references;
}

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

// There are no look-alikes here to leave out.
void AppendUtf8AsAnsiExactly(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  AppendUtf8AsAnsi(bytes, data, count);
}
void AppendTextAsAnsiExactly(std::string& bytes, TextView text) { AppendTextAsAnsi(bytes, text); }

bool AnsiHas(char16_t unit) {
  const AnsiCodePage& page = ActiveAnsiCodePage();
  const unsigned code =
      page.singleByte ? static_cast<unsigned char>((*page.singleByte)[unit]) : (*page.doubleByte)[unit];
  return code != '?' || unit == u'?';  // the tables give '?' for what the page lacks, and no byte of a pair is '?'
}

namespace {

// Room for a block's bytes that is never cleared first, as a string's would be.
constexpr std::size_t kBlock = 16 * 1024;
char* BlockRoom() {
  static thread_local const std::unique_ptr<char[]> room(new char[kReferenceRoom * kBlock]);
  return room.get();
}

}  // namespace

// The units from `at` on before `end`, each by its bytes or reference, with a
// pair's one reference where `pairs`; `text` ends no earlier than `end`.
char* PutUnitsOrReferences(char* out, TextView text, std::size_t& at, std::size_t end, bool pairs,
                           const UnitReferences& references) {
  for (; at < end; ++at) {
    const char16_t unit = text[at];
    if (pairs && IsHighSurrogate(unit) && references.count[unit] > 1) {
      out = PutReference(out, CharacterAt(text, at, pairs));
    } else {
      out = PutUnitOrReference(out, unit, references);
    }
  }
  return out;
}

// Through the table as the plain conversion goes, a byte a unit in a
// single-byte page, as far as the first unit it gives '?' for (other than '?'
// itself), as far as most pages go; from there on, a reference for each such
// unit, a block of units at a time into room for their longest references,
// with a pair never cut between blocks. A double-byte page goes in runs
// between the units it lacks.
void AppendTextAsAnsiOrReferences(std::string& bytes, TextView text, bool pairs) {
  if (!AnsiCodePageTable()) return AppendTextInRunsOrReferences(bytes, text, pairs);
  const std::size_t start = bytes.size();
  AppendTextAsAnsi(bytes, text);
  std::size_t lacking = bytes.find('?', start);
  while (lacking != std::string::npos && text[lacking - start] == u'?') lacking = bytes.find('?', lacking + 1);
  if (lacking == std::string::npos) return;
  bytes.resize(lacking);
  const UnitReferences& references = AnsiCodePageReferences();
  char* const room = BlockRoom();
  for (std::size_t at = lacking - start; at < text.size();) {
    std::size_t end = std::min(text.size(), at + kBlock);
    if (end < text.size() && IsHighSurrogate(text[end - 1])) --end;
    const char* const out = PutUnitsOrReferences(room, text.substr(0, end), at, end, pairs, references);
    bytes.append(room, static_cast<std::size_t>(out - room));
  }
}

void AppendUtf8AsAnsiOrReferences(std::string& bytes, const std::uint8_t* data, std::size_t count) {
  const UnitToByte* table = AnsiCodePageTable();
  if (!table) {
    AppendTextAsAnsiOrReferences(bytes, SystemUtf8ToText(data, static_cast<std::int64_t>(count)), true);
    return;
  }
  char* const room = BlockRoom();
  for (std::size_t at = 0; at < count;) {
    // A block ends before a byte that continues nothing, where the standard
    // decoder ends a sequence anyway; after four continuations in a row, the
    // next can't belong to a sequence either.
    std::size_t end = std::min(count, at + kBlock);
    for (std::size_t back = 0; back < 4 && end < count && end - back > at + 1; ++back) {
      if ((data[end - back] & 0xC0) != 0x80) {
        end -= back;
        break;
      }
    }
    const char* const written = TranscodeUtf8OrReferences(data + at, end - at, room, AnsiCodePageReferences());
    bytes.append(room, static_cast<std::size_t>(written - room));
    at = end;
  }
}
