#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "html_contexts.h"

namespace {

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
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::u16string units(data, data + bytes.size());  // "\xE9" as U+00E9
    const std::vector<bool> states = ContextsOf(HtmlContext(true), data, bytes.size(), bytes.size());
    for (const std::size_t piece : {bytes.size(), std::size_t{1}, std::size_t{7}}) {
      ASSERT_EQ(ContextsOf(HtmlContext(), data, bytes.size(), piece), states) << bytes << " in pieces of " << piece;
      ASSERT_EQ(ContextsOf(HtmlContext(), units.data(), units.size(), piece), states)
          << bytes << " in units, pieces of " << piece;
    }
  }
}

}  // namespace
