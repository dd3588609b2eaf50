#include "drop_text.h"

#include <algorithm>

bool HoldsLineBreak(TextView path) { return path.find_first_of(u"\r\n") != TextView::npos; }

std::vector<Text> SplitDropText(TextView dropText) {
  std::vector<Text> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(dropText.find(u'\n', start), dropText.size());
    items.emplace_back(dropText.substr(start, end - start));
    if (end == dropText.size()) return items;
    start = end + 1;
  }
}
