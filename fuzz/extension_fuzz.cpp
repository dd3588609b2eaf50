// ExtensionOf on any name: what follows the last '.', cut at a '"'; nothing when
// that dot begins the name or a part of it, or a space or separator follows it.

#include <cstdint>

#include "fuzz_support.h"
#include "page_name.h"

namespace {

bool IsSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

bool HasAny(TextView text, TextView units) { return text.find_first_of(units) != TextView::npos; }

// True when no extension can start at the dot at `dot`, the last one in `name`.
bool StartsNoExtension(TextView name, std::size_t dot) {
  return dot == 0 || IsSeparator(name[dot - 1]) || HasAny(name.substr(dot + 1), u" /\\");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text name = TextOfUnits(data, size);
  const Text extension = ExtensionOf(name);
  Require(!HasAny(extension, u". /\\\""), "no '.', ' ', '/', '\\' or '\"' in an extension");
  const std::size_t dot = name.rfind(u'.');
  if (dot == Text::npos || StartsNoExtension(name, dot)) {
    Require(extension.empty(), "no extension without a dot that can start one");
    return 0;
  }
  const TextView afterDot = TextView(name).substr(dot + 1);
  Require(extension == afterDot.substr(0, afterDot.find(u'"')), "all after the last dot up to a '\"'");
  return 0;
}
