#pragma once
// The ANSI code page where the platform keeps none: the one Windows would use
// for the user's locale, with its tables built from the C library's converters.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "single_byte_transcoder.h"
#include "text.h"

// Windows' default ANSI code page for a POSIX locale name,
// language[_territory][.codeset][@modifier]. Only parsed: the locale need not
// be installed. 1252 for C, POSIX, and every locale Windows gives no other
// 8-bit code page.
int CodePageOfLocale(std::string_view locale);

// The code page of the first of LC_ALL, LC_CTYPE and LANG (null when unset)
// that is set and not empty, as the C library picks the character type.
int CodePageOfLocaleVariables(const char* lcAll, const char* lcCtype, const char* lang);

// The byte, or lead byte << 8 | trail byte, of every unit of a double-byte one.
using DoubleByteTable = std::array<std::uint16_t, 0x10000>;

struct AnsiCodePage {
  int number = 0;
  std::unique_ptr<UnitToByte> singleByte;  // exactly one of the two is set
  std::unique_ptr<DoubleByteTable> doubleByte;
};

// The tables of one code page as Windows converts: every character it maps
// exactly, and '?' for the rest. Null tables for a page the library lacks.
AnsiCodePage BuildAnsiCodePage(int number);

// The code page of the locale this process was started in, as UseLocaleCodePage
// settled it; the program ends when that has not been called.
const AnsiCodePage& ActiveAnsiCodePage();

// Text in a double-byte code page: one or two bytes a unit.
std::string DoubleByteBytes(const DoubleByteTable& table, TextView text);

// The table of the locale's code page; null when that is a double-byte one.
const UnitToByte* AnsiCodePageTable();

// What AnsiCodePageTable()'s units become where references stand for what it lacks; a single-byte page's only.
const UnitReferences& AnsiCodePageReferences();
