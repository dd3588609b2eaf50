#include "progress_title.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/ascii_text.h"

namespace {

Text Expected(const char* name, std::int64_t offset, std::int64_t length) {
  return TextFromLatin1(std::string(name) + ":" + std::to_string(offset) + "/" + std::to_string(length));
}

// Digits counted up in place must read exactly like freshly formatted ones,
// across every carry and every growth by a digit.
TEST(ProgressTitle, ReadsLikeFreshlyFormattedNumbers) {
  std::mt19937 random(7);
  const std::int32_t length = 1234567;
  ProgressTitle title(u"page.htm", length);
  for (std::int32_t offset = 0; offset <= length; offset += 1 + random() % 4) {
    ASSERT_EQ(title.At(offset), Expected("page.htm", offset, length));
  }
  ASSERT_EQ(title.At(length), Expected("page.htm", length, length));
}

TEST(ProgressTitle, LargeJumpsAndFreshStarts) {
  ProgressTitle title(u"a", 2147483647);
  for (std::int32_t offset : {0, 9, 10, 99, 100, 5, 999999, 2147483647, 0}) {
    EXPECT_EQ(title.At(offset), Expected("a", offset, 2147483647));
  }
}

TEST(ProgressTitle, EmptyNameAndEmptyFile) {
  ProgressTitle title(u"", 0);
  EXPECT_EQ(title.At(0), u":0/0");
}

}  // namespace
