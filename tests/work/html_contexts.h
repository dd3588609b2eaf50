#pragma once
// Where a page's characters above ASCII stand for the tokenizer, for holding its
// look through whole tags against its states. Shared by the test and the fuzz target.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "html_context.h"

// Whether the parser reads references where each character above ASCII of the
// `size` at `data` stands, taken in pieces of `piece` characters.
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
