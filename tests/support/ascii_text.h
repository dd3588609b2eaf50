#pragma once
// Program texts the tests and benchmarks build from plain bytes and numbers.

#include <cstdint>
#include <string>
#include <string_view>

#include "text.h"

// Widens ASCII (or Latin-1) bytes unit by unit; for fixed texts.
inline Text TextFromLatin1(std::string_view bytes) {
  Text text;
  text.reserve(bytes.size());
  for (unsigned char c : bytes) text.push_back(c);
  return text;
}

// Signed decimal digits, no leading zeros or spaces.
inline Text DecimalText(std::int64_t value) { return TextFromLatin1(std::to_string(value)); }
