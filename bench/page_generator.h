#pragma once
// A made-up but realistic web page in UTF-8, the same for a given seed: mostly
// ASCII markup, with Latin-1 accents, euro signs and typographic quotes in the
// text, and a little CJK and emoji.

#include <cstddef>
#include <random>
#include <string>

inline std::string GeneratePage(std::size_t bytes, unsigned seed = 1) {
  // The words stand a few to a line, as a table.
  // clang-format off
  static const char* const kWords[] = {
      "the", "page", "caf\xC3\xA9", "na\xC3\xAFve", "r\xC3\xA9sum\xC3\xA9", "price", "12\xE2\x82\xAC",
      "\xE2\x80\x9Cquoted\xE2\x80\x9D", "it\xE2\x80\x99s", "stra\xC3\x9F" "e", "\xC3\xA0", "link", "more",
      "and", "of", "to", "in", "\xE2\x80\x94", "\xC3\xB1" "and\xC3\xBA", "text",
  };
  // clang-format on
  static const char* const kRare[] = {"\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80", "\xE6\x97\xA5\xE6\x9C\xAC"};
  std::mt19937 random(seed);
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Test</title></head><body>\n";
  while (page.size() < bytes) {
    page += "<p class=\"para\">";
    const int words = 8 + static_cast<int>(random() % 40);
    for (int w = 0; w < words; ++w) {
      page += random() % 100 == 0 ? kRare[random() % 3] : kWords[random() % (sizeof kWords / sizeof *kWords)];
      page += ' ';
    }
    page += "<a href=\"https://example.org/some/path/page.html\">more</a></p>\n";
  }
  page.resize(bytes);  // may cut a sequence at the very end, as real files sometimes are
  return page;
}

// The page in another script: each letter a..z, A..Z outside the markup's tags
// becomes one of the 52 characters from `first` on (U+0430 gives Cyrillic,
// U+4E00 CJK), as a page written in that script would have it.
inline std::string InScript(const std::string& page, char32_t first) {
  static const std::string kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string out;
  bool inTag = false;
  for (const char byte : page) {
    const std::size_t letter = inTag ? std::string::npos : kLetters.find(byte);
    inTag = byte == '<' || (inTag && byte != '>');
    if (byte == 0 || letter == std::string::npos) {
      out += byte;
      continue;
    }
    const char32_t c = first + static_cast<char32_t>(letter);
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The page without its non-ASCII bytes.
inline std::string AsciiOnly(std::string page) {
  std::erase_if(page, [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
  return page;
}

// The kinds of page the benchmarks run on, by the name they go by.
inline std::string PageOfKind(const std::string& kind, std::size_t bytes) {
  const std::string page = GeneratePage(bytes);
  if (kind == "ascii") return AsciiOnly(page);
  if (kind == "cyrillic") return InScript(page, 0x0430);
  if (kind == "cjk") return InScript(page, 0x4E00);
  return page;
}
