#pragma once
// UTF-8 straight to a single-byte code page, without UTF-16 in between: the
// standard's decoding (one U+FFFD per maximal ill-formed subpart, characters
// above U+FFFF as surrogate pairs), each unit then looked up in the code page's
// table. Byte for byte what decoding to Text and looking every unit up would give.

#include <array>
#include <cstddef>
#include <cstdint>

// The code page's byte for every UTF-16 unit, including the halves of a pair
// and U+FFFD; a character it lacks has its default character.
using UnitToByte = std::array<char, 0x10000>;

// Transcodes `count` bytes into `out`, which has room for `count` bytes (no
// input byte yields more than one output byte); returns the end of the output.
// Runs of ASCII go sixteen or thirty-two at a time where the table keeps ASCII
// as it is, as every ANSI code page does.
char* TranscodeUtf8(const std::uint8_t* data, std::size_t count, char* out, const UnitToByte& table);

// The same without the ASCII blocks: for a table that changes ASCII, and for
// holding the fast paths against.
char* TranscodeUtf8Scalar(const std::uint8_t* data, std::size_t count, char* out, const UnitToByte& table);

// As TranscodeUtf8, but a character the table lacks (it gives '?') becomes a
// decimal character reference, "&#8594;", a character above U+FFFF one; `out`
// needs room for kReferenceRoom bytes an input byte.
char* TranscodeUtf8OrReferences(const std::uint8_t* data, std::size_t count, char* out, const UnitToByte& table);
