// The tokenizer's look through whole tags at once against its states taken a
// character at a time: every character above ASCII in the same context, in
// bytes and in units, the input cut in pieces of the size its first byte says.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "html_context.h"

namespace {

template <typename Char>
std::vector<bool> ContextsOf(HtmlContext context, const Char* data, std::size_t size, std::size_t piece) {
  std::vector<bool> contexts;
  for (std::size_t start = 0; start < size; start += piece) {
    const std::size_t end = std::min(size, start + piece);
    for (std::size_t at = start; at < end;) {
      const std::size_t taken = context.Take(data + at, end - at);
      for (std::size_t k = at; k < at + taken; ++k) {
        if (static_cast<std::uint32_t>(data[k]) >= 0x80) contexts.push_back(context.ReadsReferences());
      }
      at += taken;
    }
  }
  return contexts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::vector<bool> states = ContextsOf(HtmlContext(true), data, size, size);
  Require(ContextsOf(HtmlContext(), data, size, piece) == states, "whole tags at once agree with the states");
  const std::u16string units(data, data + size);
  Require(ContextsOf(HtmlContext(), units.data(), size, piece) == states, "so do units");
  return 0;
}
