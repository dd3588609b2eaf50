// The tokenizer's look through whole tags at once against its states taken a
// character at a time: every character above ASCII in the same context, in
// bytes and in units, the input cut in pieces of the size its first byte says.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "html_contexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::vector<bool> states = ContextsOf(HtmlContext(true), data, size, size);
  Require(ContextsOf(HtmlContext(), data, size, piece) == states, "whole tags at once agree with the states");
  const std::u16string units(data, data + size);
  Require(ContextsOf(HtmlContext(), units.data(), size, piece) == states, "so do units");
  return 0;
}
