#pragma once
// Conversions between UTF-8, Text and the machine's 8-bit ANSI code page.

#include <cstdint>
#include <string>

#include "file_access.h"
#include "text.h"

// The platform's UTF-8 decoder over exactly `count` bytes. Invalid input becomes
// replacement characters, characters above U+FFFF surrogate pairs, and a zero byte
// a zero unit that stays in the text. Empty for no buffer or a count of 0 or less.
Text SystemUtf8ToText(const std::uint8_t* data, std::int64_t count);

// The whole text in the ANSI code page, one conversion of every unit (zero units
// become zero bytes); unmapped characters become the code page's default character.
std::string TextToAnsiBytes(TextView text);

// Writes `text` in the ANSI code page into the open file, with no byte-order mark
// or terminator, in chunks so that no second full-size copy is ever held.
bool WriteTextAsAnsi(File& file, TextView text);

// Decodes `count` bytes of UTF-8 with SystemUtf8ToText and writes them as by
// WriteTextAsAnsi, a piece at a time, so that the whole text is never held.
// The output is the same as converting all at once.
bool WriteUtf8AsAnsi(File& file, const std::uint8_t* data, std::int64_t count);
