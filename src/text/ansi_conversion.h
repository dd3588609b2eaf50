#pragma once
// Conversions between UTF-8, Text and the machine's 8-bit ANSI code page.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "text.h"
#include "utf8_decoder.h"

// The platform's UTF-8 decoder over exactly `count` bytes. Invalid input becomes
// replacement characters, characters above U+FFFF surrogate pairs, and a zero byte
// a zero unit that stays in the text. Empty for no buffer or a count of 0 or less.
Text SystemUtf8ToText(const std::uint8_t* data, std::int64_t count);

// The whole text in the ANSI code page, one conversion of every unit (zero units
// become zero bytes); unmapped characters become the code page's default character.
std::string TextToAnsiBytes(TextView text);

// Settles the ANSI code page the conversions write; the program's main calls
// it once, before any conversion. On Linux it reads the locale and builds the
// page's tables, and a conversion asked for before it ends the program; Windows
// keeps the code page itself, and nothing needs doing there.
void UseLocaleCodePage();

// The number of the ANSI code page the conversions below write: Windows' own,
// or the one Windows would use for the locale.
int AnsiCodePageNumber();

// A piece of UTF-8 may end at `end` when no decoder can read the bytes before
// it differently from the whole.
bool IsSafeEnd(const std::uint8_t* data, std::int64_t end);

// Whether the ANSI code page gives every unit 0x01-0x7F as the byte of the same value.
bool AnsiKeepsAscii();

// Each platform's file has these two. They append the ANSI bytes of exactly
// `count` bytes of UTF-8 read by the platform's decoder, and of `text`, each
// unit by itself.
void AppendUtf8AsAnsi(std::string& bytes, const std::uint8_t* data, std::size_t count);
void AppendTextAsAnsi(std::string& bytes, TextView text);

// The same two with no look-alike for a character the code page lacks (Windows
// would write "e" for a Greek epsilon): the default character '?' instead,
// as on Linux, where there are no look-alikes.
void AppendUtf8AsAnsiExactly(std::string& bytes, const std::uint8_t* data, std::size_t count);
void AppendTextAsAnsiExactly(std::string& bytes, TextView text);

// The same again, but a character the code page lacks becomes a decimal
// character reference ("&#8594;"), as a web page can say it. From UTF-8 a
// character above U+FFFF is one reference; from units, `pairs` says whether a
// surrogate pair is one character or two units that each stand for themselves.
void AppendUtf8AsAnsiOrReferences(std::string& bytes, const std::uint8_t* data, std::size_t count);
void AppendTextAsAnsiOrReferences(std::string& bytes, TextView text, bool pairs);

// The reference for the unit at `at`, or with `pairs` for the character of
// the pair it begins, `at` then moved to the pair's second unit.
void AppendReferenceAt(std::string& bytes, TextView text, std::size_t& at, bool pairs);

// AppendTextAsAnsiOrReferences a unit at a time: the units the code page holds
// in runs through AppendTextAsAnsiExactly, a reference for each it lacks.
void AppendTextInRunsOrReferences(std::string& bytes, TextView text, bool pairs);

// Whether the code page holds `unit` as a character of its own; a look-alike
// doesn't count, and no half of a surrogate pair does.
bool AnsiHas(char16_t unit);

// How a sink's units become bytes where the plain conversion of each unit is
// not what the file needs: in web pages, say.
class UnitEncoder {
 public:
  virtual ~UnitEncoder() = default;
  // Appends the bytes of `units`, which follow those of the last call.
  virtual void Units(std::string& bytes, TextView units) = 0;
  // Appends the bytes of a run of ASCII, which the code page keeps as it is.
  virtual void Ascii(std::string& bytes, const std::uint8_t* ascii, std::size_t count) = 0;
};

// Collects decoded units and turns them into ANSI bytes a block at a time, so
// that a decoder can go straight to bytes without the whole text in UTF-16.
// The bytes are those of TextToAnsiBytes over all units put. The caller keeps
// the place of the next unit itself, so that it can stay in a register.
class AnsiSink {
 public:
  // `expected`: about how many units will come; the bytes' room is reserved for
  // them. `encoder`, where given, turns the units into bytes instead of the
  // plain conversion.
  explicit AnsiSink(std::size_t expected, UnitEncoder* encoder = nullptr);

  // Where the first unit goes.
  char16_t* Start() { return units_.get(); }
  // Puts `unit` at `at`; returns where the next one goes.
  char16_t* Put(char16_t* at, char16_t unit) {
    *at++ = unit;
    return at == end_ ? Flush(at, false) : at;
  }
  // Takes what `putStretch` of DecodeUtf8RunsFrom takes (as DecodeStretch)
  // into the units from `at` on; returns where the next unit goes. A long run
  // of ASCII goes straight into the bytes where the code page keeps ASCII as
  // it is, as every ANSI code page does.
  char16_t* PutStretch(char16_t* at, const std::uint8_t* data, std::int32_t end, std::int32_t most, StepsTaken& taken);
  // Turns the units put so far into bytes, but for a last high surrogate, whose
  // other half may be still to come; returns where the next unit goes. The
  // bytes are then in Bytes(), for the caller to write and clear.
  char16_t* Settle(char16_t* at) { return Flush(at, false); }
  std::string& Bytes() { return bytes_; }
  // The bytes of every unit put, the last one before `at`.
  std::string Finish(char16_t* at) {
    Flush(at, true);
    return std::move(bytes_);
  }

 private:
  static constexpr std::size_t kUnits = 8 * 1024;  // small enough to stay in the first-level cache
  // Shorter runs join the units: a conversion call each would cost more than they save.
  static constexpr std::int32_t kDirectRun = 32;
  char16_t* Flush(char16_t* at, bool last);
  // A run of ASCII straight into the bytes, after the units pending.
  char16_t* PutLongAscii(char16_t* at, const std::uint8_t* ascii, std::size_t count);

  const bool keepsAscii_;
  UnitEncoder* const encoder_;
  std::string bytes_;
  std::unique_ptr<char16_t[]> units_;
  const char16_t* end_;
};
