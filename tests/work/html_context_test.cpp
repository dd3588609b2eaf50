#include "html_context.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Whether the parser reads references where each character above ASCII
// stands, the text taken in pieces of `piece` characters.
template <typename Char>
std::vector<bool> ContextsOf(HtmlContext context, const std::basic_string<Char>& text, std::size_t piece) {
  std::vector<bool> contexts;
  for (std::size_t start = 0; start < text.size(); start += piece) {
    const std::size_t end = std::min(text.size(), start + piece);
    for (std::size_t at = start; at < end;) {
      const std::size_t taken = context.Take(text.data() + at, end - at);
      for (std::size_t k = at; k < at + taken; ++k) {
        if (static_cast<std::uint32_t>(text[k]) >= 0x80) contexts.push_back(context.ReadsReferences());
      }
      at += taken;
    }
  }
  return contexts;
}

// Random pages of the characters that move the tokenizer: going through whole
// tags at once must put every character where going a state at a time does,
// in bytes and in units, however the page is cut.
TEST(HtmlContext, WholeTagsAtOnceAgreeWithTheStates) {
  const std::vector<std::string> pieces = {
      "<",
      ">",
      "/",
      "=",
      "\"",
      "'",
      " ",
      "\n",
      "!",
      "-",
      "?",
      "a",
      "b",
      "p",
      "x",
      "\xE9",
      "\xE9",
      "<p",
      "<a ",
      "</",
      "<!--",
      "-->",
      "<script>",
      "</script>",
      "<style>",
      "</style>",
      "<title>",
      "</title>",
      "<textarea>",
      "<plaintext>",
      "<!DOCTYPE html>",
      " title=\"",
      " alt='",
      " x=y",
      "<?x",
  };
  std::mt19937 random(11);
  for (int page = 0; page < 4000; ++page) {
    std::string bytes;
    const int length = 1 + static_cast<int>(random() % 40);
    for (int k = 0; k < length; ++k) bytes += pieces[random() % pieces.size()];
    const std::u16string units(bytes.begin(), bytes.end());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::basic_string<std::uint8_t> raw(data, data + bytes.size());
    const std::vector<bool> states = ContextsOf(HtmlContext(true), raw, raw.size());
    for (const std::size_t piece : {raw.size(), std::size_t{1}, std::size_t{7}}) {
      ASSERT_EQ(ContextsOf(HtmlContext(), raw, piece), states) << bytes << " in pieces of " << piece;
      ASSERT_EQ(ContextsOf(HtmlContext(), units, piece), states) << bytes << " in units, pieces of " << piece;
    }
  }
}

}  // namespace
