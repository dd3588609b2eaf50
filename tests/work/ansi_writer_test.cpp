#include "ansi_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "ansi_conversion.h"
#include "support/scratch.h"

namespace {

Text Utf8ToText(const std::string& bytes) {
  return SystemUtf8ToText(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
}

TEST(WriteInPieces, WritesEverythingAndNothingForNothing) {
  ScratchDir dir;
  const Text path = dir.Join(u"page.htm");
  ASSERT_TRUE(WriteBytes(path, "old content"));
  std::string bytes;
  for (int i = 0; bytes.size() < (9 << 20); ++i) bytes += static_cast<char>(i * 7);
  for (const std::string& content : {bytes, std::string()}) {
    File file(PlatformFileSystem());
    ASSERT_TRUE(file.CreateOrTruncate(path));
    ASSERT_TRUE(WriteInPieces(file, content));
    ASSERT_TRUE(file.CloseFile());
    EXPECT_EQ(ReadBytes(path), content);
  }
}

std::string ConvertedPieceByPiece(const std::string& utf8, int* pieces = nullptr) {
  ScratchDir dir;
  const Text path = dir.Join(u"pieces.htm");
  int count = 1;
  File file(PlatformFileSystem());
  EXPECT_TRUE(file.CreateOrTruncate(path));
  std::string gathered;
  EXPECT_TRUE(WriteUtf8AsAnsi(file, gathered, reinterpret_cast<const std::uint8_t*>(utf8.data()),
                              static_cast<std::int64_t>(utf8.size()), [&] { ++count; }));
  EXPECT_TRUE(WriteGathered(file, gathered, nullptr, true));
  EXPECT_TRUE(file.CloseFile());
  if (pieces) *pieces = count;
  return ReadBytes(path).value_or("(unreadable)");
}

// However the input is cut into pieces, the output must be what converting it
// whole gives: no sequence, valid or broken, may be cut.
TEST(WriteUtf8AsAnsi, GivesWhatConvertingWholeGives) {
  std::string mixed;
  const char* const parts[] = {"<p>",          "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE9", "\xE2\x82",
                               "\xED\xA0\x80", "\xC3",        "text ",        "\xE4\xB8\xAD"};
  for (int i = 0; mixed.size() < 9000000; ++i) mixed += i % 11 == 7 ? std::string(1, '\0') : parts[(i * 7) % 10];
  std::string cjk;  // a long stretch without ASCII, so pieces must reach past it
  while (cjk.size() < 600000) cjk += "\xE4\xB8\xAD\xE6\x96\x87";
  for (const std::string& utf8 : {mixed, cjk + "x" + cjk, std::string("x"), std::string()}) {
    int pieces = 0;
    EXPECT_EQ(ConvertedPieceByPiece(utf8, &pieces), TextToAnsiBytes(Utf8ToText(utf8)));
    if (utf8.size() > 1000000) {
      EXPECT_GT(pieces, 1) << "big inputs go in pieces";
    }
  }
}

// A broken sequence just before a piece would end: a decoder that meets the end
// of its input inside a sequence may swallow the ASCII bytes that follow the
// lead, which it would keep in the middle of the input (E9 74 cut after the E9
// would lose its 't'). Whatever the piece size, no cut may fall there.
TEST(WriteUtf8AsAnsi, NoCutRightAfterABrokenSequence) {
  const char* const tails[] = {"\xE9t", "\xE9tt", "\xF0tt", "\xF0\x9Ft", "\xE2\x82t", "\xC3t"};
  for (const std::size_t piece : {std::size_t{64} << 10, std::size_t{256} << 10, std::size_t{1} << 20}) {
    for (const char* tail : tails) {
      for (std::size_t before = piece - 6; before <= piece; ++before) {
        const std::string utf8 = std::string(before, 'A') + tail + std::string(piece, 'B');
        const std::string whole = TextToAnsiBytes(Utf8ToText(utf8));
        ASSERT_TRUE(ConvertedPieceByPiece(utf8) == whole) << "'A' x " << before << " then " << tail;
      }
    }
  }
}

}  // namespace
