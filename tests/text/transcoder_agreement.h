#pragma once
// Holds the fused transcoder against the two steps it does in one: the standard
// decoder into Text, then every unit looked up in the same table. Shared by the
// test and the fuzz target.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_conversion.h"
#include "character_reference.h"
#include "single_byte_transcoder.h"

namespace agreement {

inline std::string Reference(std::string_view utf8, const UnitToByte& table) {
  std::string bytes;
  for (const char16_t unit :
       SystemUtf8ToText(reinterpret_cast<const std::uint8_t*>(utf8.data()), static_cast<std::int64_t>(utf8.size()))) {
    bytes.push_back(table[unit]);
  }
  return bytes;
}

// The same, but each character the table lacks (it gives '?' for it) as a
// reference to it, a pair's one character.
inline std::string ReferenceWithReferences(std::string_view utf8, const UnitToByte& table) {
  std::string bytes;
  const Text text =
      SystemUtf8ToText(reinterpret_cast<const std::uint8_t*>(utf8.data()), static_cast<std::int64_t>(utf8.size()));
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::uint32_t character = text[at];
    if (IsHighSurrogate(character) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
      character = 0x10000 + ((character - 0xD800) << 10) + (text[++at] - 0xDC00);
    }
    const char byte = character < 0x10000 ? table[character] : '?';
    bytes += byte != '?' || character == '?' ? std::string(1, byte) : "&#" + std::to_string(character) + ";";
  }
  return bytes;
}

inline std::string TranscodedWithReferences(std::string_view utf8, const UnitReferences& references) {
  std::string bytes(kReferenceRoom * utf8.size(), '\0');
  const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
  char* const end = TranscodeUtf8OrReferences(data, utf8.size(), bytes.data(), references);
  bytes.resize(static_cast<std::size_t>(end - bytes.data()));
  return bytes;
}

// Reads the input where it lies, so that a caller can try every alignment.
inline std::string Transcoded(std::string_view utf8, const UnitToByte& table, bool scalar = false) {
  std::string bytes(utf8.size(), '\0');
  const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
  char* const end = scalar ? TranscodeUtf8Scalar(data, utf8.size(), bytes.data(), table)
                           : TranscodeUtf8(data, utf8.size(), bytes.data(), table);
  bytes.resize(static_cast<std::size_t>(end - bytes.data()));
  return bytes;
}

// Bytes where decoders make their decisions: ASCII, every boundary of the lead
// and continuation ranges, and the bytes that start nothing.
inline const std::vector<std::uint8_t>& TellingBytes() {
  static const std::vector<std::uint8_t> bytes = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                                  0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                                  0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  return bytes;
}

// Calls `check(input)` for every string of `length` bytes drawn from `alphabet`.
template <typename Check>
void ForEveryString(const std::vector<std::uint8_t>& alphabet, int length, Check&& check) {
  std::vector<std::size_t> digits(static_cast<std::size_t>(length), 0);
  std::string input(static_cast<std::size_t>(length), '\0');
  for (;;) {
    for (int k = 0; k < length; ++k) input[k] = static_cast<char>(alphabet[digits[k]]);
    check(input);
    int k = 0;
    while (k < length && ++digits[k] == alphabet.size()) digits[k++] = 0;
    if (k == length) return;
  }
}

// A random mix of ASCII runs of every length (so the block paths start and stop
// everywhere), valid sequences of each length and telling bytes.
inline std::string RandomMix(std::mt19937& random, std::size_t size) {
  static const char* const kValid[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",
                                       "\xC2\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF"};
  std::string mix;
  while (mix.size() < size) {
    switch (random() % 3) {
      case 0:
        mix.append(random() % 70, static_cast<char>('a' + random() % 26));
        break;
      case 1:
        mix += kValid[random() % std::size(kValid)];
        break;
      default:
        mix.push_back(static_cast<char>(TellingBytes()[random() % TellingBytes().size()]));
    }
  }
  return mix;
}

}  // namespace agreement
