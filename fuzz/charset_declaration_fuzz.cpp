// FindUtf8Declarations on any bytes: at most one value from the XML declaration
// and one from a <meta>, in order, each "utf-8" or "utf8" in some case, all
// within the first 1024 bytes, so that what follows those changes nothing. And
// once the values name another encoding, the page declares UTF-8 nowhere a
// browser looks.

#include <algorithm>
#include <cstdint>
#include <string>

#include "charset_declaration.h"
#include "fuzz_support.h"

namespace {

std::vector<ByteRange> Find(const std::string& bytes) {
  return FindUtf8Declarations(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              static_cast<std::int32_t>(bytes.size()));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 1 << 16));
  const std::vector<ByteRange> values = Find(page);
  Require(values.size() <= 2, "at most two values");
  std::int32_t previous = 0;
  for (const ByteRange& value : values) {
    Require(previous <= value.start && value.start < value.end && value.end <= kDeclarationSearchBytes &&
                value.end <= static_cast<std::int32_t>(page.size()),
            "values in order, within the first 1024 bytes");
    const std::string label = Lower(page.substr(value.start, value.end - value.start));
    Require(label == "utf-8" || label == "utf8", "each value names UTF-8");
    previous = value.end;
  }
  Require(Find(page.substr(0, kDeclarationSearchBytes)) == values, "nothing after 1024 bytes counts");
  std::string relabelled;
  std::int32_t start = 0;
  for (const ByteRange& value : values) {
    relabelled += page.substr(start, value.start - start) + "windows-1252";
    start = value.end;
  }
  relabelled += page.substr(start);
  Require(Find(relabelled).empty(), "a relabelled page declares UTF-8 nowhere");
  return 0;
}
