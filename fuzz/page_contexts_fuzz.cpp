// The contexts a thread finds a piece ahead against the tokenizer's states
// taken a character at a time: every character above ASCII in the same
// context, in the bytes and in the byte-wise decoder's units, the bytes given
// in pieces of the size the input's first byte says.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "html_contexts.h"
#include "support/utf8_whole_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string bytes(data + 1, data + size);  // with a zero byte after it, for the decoder's last step
  std::vector<std::size_t> ends;
  for (std::size_t end = piece; end < bytes.size(); end += piece) ends.push_back(end);
  ends.push_back(bytes.size());
  const std::span<const std::uint8_t> text(data + 1, bytes.size());
  Require(ByCuts(text, CutsAhead(bytes, ends, text)) ==
              ContextsOf(HtmlContext(true), text.data(), text.size(), text.size()),
          "the cuts of the bytes agree with the states");
  const Text units = DecodeUtf8Bytes(reinterpret_cast<const std::uint8_t*>(bytes.c_str()),
                                     static_cast<std::int32_t>(bytes.size()), [](std::int32_t, std::int32_t) {});
  const std::span<const char16_t> inUnits(units);
  Require(ByCuts(inUnits, CutsAhead(bytes, ends, inUnits)) ==
              ContextsOf(HtmlContext(true), units.data(), units.size(), units.size()),
          "so do those of the units");
  return 0;
}
