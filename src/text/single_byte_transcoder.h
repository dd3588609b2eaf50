#pragma once
// UTF-8 straight to a single-byte code page, without UTF-16 in between: the
// standard's decoding (one U+FFFD per maximal ill-formed subpart, characters
// above U+FFFF as surrogate pairs), each unit then looked up in the code page's
// table. Byte for byte what decoding to Text and looking every unit up would give.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// What each unit becomes where a character the table lacks (it gives '?' for
// it, and it is not '?') is a decimal character reference, "&#8594;": its
// bytes, eight stored at once, and how many of them count. Where every unit
// goes the same way, none has to wait for a guess at which way it goes.
struct UnitReferences {
  explicit UnitReferences(const UnitToByte& table);
  const UnitToByte& table;
  std::array<std::array<char, 8>, 0x10000> bytes;
  std::array<std::uint8_t, 0x10000> count;
};

// Puts what `unit` becomes at `out`, which has room for eight bytes; returns its end.
inline char* PutUnitOrReference(char* out, std::uint32_t unit, const UnitReferences& references) {
  std::memcpy(out, references.bytes[unit].data(), 8);
  return out + references.count[unit];
}

// As TranscodeUtf8, but a character the table lacks becomes a reference, as
// UnitReferences has it, a character above U+FFFF one; `out` needs room for
// kReferenceRoom bytes an input byte.
char* TranscodeUtf8OrReferences(const std::uint8_t* data, std::size_t count, char* out,
                                const UnitReferences& references);
