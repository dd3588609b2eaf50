#pragma once
// Where a page's characters above ASCII stand for the tokenizer, for holding its
// look through whole tags against its states, and the cuts found a piece ahead
// against them. Shared by the tests and the fuzz targets.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "html_context.h"
#include "page_contexts.h"
#include "utf8_census.h"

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

// Whether the parser reads references where each character above ASCII of `text` stands, by `cuts`.
template <typename Char>
std::vector<bool> ByCuts(std::span<const Char> text, const std::vector<ContextCut>& cuts) {
  std::vector<bool> contexts;
  bool references = false;
  std::size_t next = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (; next < cuts.size() && cuts[next].at <= at; ++next) references = cuts[next].references;
    if (static_cast<std::uint32_t>(text[at]) >= 0x80) contexts.push_back(references);
  }
  return contexts;
}

// The cuts of `text` that a thread finds, given `bytes`, which make it (the
// bytes, or the byte-wise decoder's units), in the pieces that end at `ends`;
// where it hands over, its cutter goes on in the text.
template <typename Char>
std::vector<ContextCut> CutsAhead(std::string_view bytes, const std::vector<std::size_t>& ends,
                                  std::span<const Char> text) {
  ContextsAhead ahead(sizeof(Char) == 2);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  Utf8Census census;  // as the conversion counts the bytes
  std::size_t from = 0;
  for (const std::size_t end : ends) {
    const ContextsAhead::Bytes piece(data + from, end - from);
    census.Add(piece.data(), piece.size());
    ahead.Add(piece, {piece}, {census.Broken() == (census.Pending() > 0 ? 1u : 0u), census.Pending()});
    from = end;
  }
  std::vector<ContextCut> cuts;
  ContextsAhead::Found found = ahead.Until(text.size(), cuts);
  if (found.rest) {
    const auto covered = static_cast<std::size_t>(found.covered);
    found.rest->Cut(text.data() + covered, text.size() - covered, cuts);
  }
  return cuts;
}
