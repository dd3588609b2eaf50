// Where the platform offers no UTF-8 decoder of its own, ours follows the
// standard's rule: one replacement character per maximal ill-formed subpart.

#include <gtest/gtest.h>

#include <string>

#include "codepage.h"

namespace {

Text Decode(const std::string& bytes) {
  return SystemUtf8ToText(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
}

TEST(PortableUtf8, OneReplacementPerMaximalSubpart) {
  const struct {
    std::string bytes;
    Text text;
  } cases[] = {
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate's lead stops at its second byte
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},                        // one truncated sequence, one mark
      {"\xF0\x9F\x98!", u"\uFFFD!"},
      {"caf\xE9!", u"caf\uFFFD!"},  // the next byte is never swallowed
      {"\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", u"\uFFFD\uFFFD\uFFFD\uFFFDA"},
      {"\xC2\x41\x42", u"\uFFFDAB"},
      {"\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.text);
}

// The ASCII fast path must hand over cleanly at any alignment.
TEST(PortableUtf8, AsciiRunsOfEveryLengthAroundOtherCharacters) {
  for (int run = 0; run < 20; ++run) {
    const std::string ascii(run, 'x');
    EXPECT_EQ(Decode(ascii + "\xC3\xA9" + ascii + "\xFF"), Text(run, u'x') + u"\u00E9" + Text(run, u'x') + u"\uFFFD");
  }
}

}  // namespace
