// FilePartOf on any path: a stretch of the path free of separators and quotes,
// ending where the path ends or at a '"', and, when no quote is past the
// first unit, exactly what follows the last separator.

#include <cstdint>

#include "file_part.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text path = TextOfUnits(data, size);
  const Text part = FilePartOf(path);
  Require(part.find_first_of(u"\\/\"") == Text::npos, "no '\\', '/' or '\"' in a file part");
  Require(path.ends_with(part) || path.find(part + u'"') != Text::npos,
          "a stretch of the path up to its end or a '\"'");
  const TextView unquoted = TextView(path).substr(path.starts_with(u'"') ? 1 : 0);
  if (unquoted.find(u'"') == TextView::npos) {
    const std::size_t separator = unquoted.find_last_of(u"\\/");
    Require(part == unquoted.substr(separator == TextView::npos ? 0 : separator + 1), "all after the last separator");
  }
  return 0;
}
