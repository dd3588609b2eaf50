// SplitDropText on any drop text: items free of '\n', one more than the text has
// '\n's, which joined by '\n' give back the text.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "drop_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text text = TextOfUnits(data, size);
  const std::vector<Text> items = SplitDropText(text);
  const auto newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n'));
  Require(items.size() == newlines + 1, "one item more than newlines");
  Text joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Require(items[i].find(u'\n') == Text::npos, "no newline in an item");
    if (i > 0) joined.push_back(u'\n');
    joined += items[i];
  }
  Require(joined == text, "the items joined by newlines give back the text");
  return 0;
}
