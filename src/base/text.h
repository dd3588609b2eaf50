#pragma once
// Text: the program's strings, sequences of 16-bit UTF-16 code units that are
// not validated. Paths, list rows, titles and decoded file contents are all Text.

#include <cstdint>
#include <string>
#include <string_view>

using Text = std::u16string;
using TextView = std::u16string_view;

// The two halves of a UTF-16 pair, taken as 32-bit values so that code points can be asked too.
inline bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

inline bool IsPathSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// An ASCII letter, as a byte or a unit.
inline bool IsAsciiLetter(std::uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Where a text is shown (rows, titles, message boxes) it ends at its first zero unit.
inline TextView UpToFirstZero(TextView text) { return text.substr(0, text.find(u'\0')); }
