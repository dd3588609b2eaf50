// ExtensionOf on any name: what follows the last '.', cut at a '"', and nothing
// when that stretch holds a space or a separator or the dot begins the name.

#include <cstdint>

#include "fuzz_support.h"
#include "intake/drop_intake.h"

namespace {

bool EndsExtension(char16_t unit) { return unit == u'.' || unit == u' ' || unit == u'/' || unit == u'\\' || unit == u'"'; }

bool IsSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

bool HasEnder(TextView text) {
  for (char16_t unit : text) {
    if (EndsExtension(unit)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text name = TextOfUnits(data, size);
  const Text extension = ExtensionOf(name);
  Require(!HasEnder(extension), "no '.', ' ', '/', '\\' or '\"' in an extension");
  const std::size_t dot = name.rfind(u'.');
  if (dot == Text::npos) {
    Require(extension.empty(), "no extension without a dot");
    return 0;
  }
  const TextView afterDot = TextView(name).substr(dot + 1);
  Require(afterDot.starts_with(extension), "the extension follows the last dot");
  const TextView rest = afterDot.substr(extension.size());
  Require(extension.empty() || rest.empty() || rest.front() == u'"', "the extension runs to the end or to a '\"'");
  // A plain stem.ext names its extension in full.
  if (dot > 0 && !IsSeparator(name[dot - 1]) && !HasEnder(afterDot)) {
    Require(extension == afterDot, "stem.ext gives ext");
  }
  return 0;
}
