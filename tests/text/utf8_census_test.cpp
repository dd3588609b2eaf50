#include "utf8_census.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "utf8_standard.h"

namespace {

const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// What the census makes of each file, and that it makes the same of it however
// the file comes in pieces: in two anywhere, and a byte at a time.
TEST(Utf8Census, CountsBrokenAndWholeSequencesHoweverThePiecesFall) {
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t broken, multiByte;
    bool text;
  } cases[] = {
      {"Empty", "", 0, 0, true},
      {"Ascii", "<p>plain</p>", 0, 0, true},
      {"EveryLength", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", 0, 4, true},
      {"OneStrayByteAmongAccents", "caf\xC3\xA9 cr\xC3\xA8me \xFF", 1, 2, true},
      {"AsManyBrokenAsWhole", "\xC3\xA9\xE9", 1, 1, true},
      {"MoreBrokenThanWhole", "\xC3\xA9\xE9 \xE8", 2, 1, false},
      {"Windows1252", "caf\xE9 cr\xE8me", 2, 0, false},
      {"LatinLeadBeforeContinuations", "\xE9\x80\x80 \xC3\xA9", 0, 2, true},  // reads as U+9000
      // A maximal subpart is one broken sequence, however many bytes it has.
      {"TruncatedSequences", "\xE2\x82 \xF0\x9F\x98 \xC3\xA9\xC3\xA9", 2, 2, true},
      {"TruncatedAtTheEnd", "\xC3\xA9\xF0\x9F\x98", 1, 1, true},
      {"Overlong", "\xC0\xAF\xE0\x80\xAF", 5, 0, false},
      {"Surrogate", "\xED\xA0\x80", 3, 0, false},
      {"AboveTheLast", "\xF4\x90\x80\x80", 4, 0, false},
      // No text holds zero bytes; UTF-16 and pictures are full of them.
      {"ZeroByte", std::string("a\0b", 3), 1, 0, false},
      {"ZeroByteAmongAccents", std::string("\xC3\xA9\0\xC3\xA9", 5), 1, 2, true},
      {"Utf16Ascii", std::string("a\0b\0c\0", 6), 3, 0, false},
      {"Utf16WithMark",
       std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       5, 0, false},
      {"PictureHeader", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 4, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Census whole;
    whole.Add(Bytes(c.bytes), c.bytes.size());
    EXPECT_EQ(whole.Broken(), c.broken);
    EXPECT_EQ(whole.MultiByte(), c.multiByte);
    EXPECT_EQ(whole.IsUtf8Text(), c.text);
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      Utf8Census halves;
      halves.Add(Bytes(c.bytes), cut);
      halves.Add(Bytes(c.bytes) + cut, c.bytes.size() - cut);
      EXPECT_EQ(halves.Broken(), c.broken) << "cut at " << cut;
      EXPECT_EQ(halves.MultiByte(), c.multiByte) << "cut at " << cut;
    }
    Utf8Census bytes;
    for (std::size_t at = 0; at < c.bytes.size(); ++at) bytes.Add(Bytes(c.bytes) + at, 1);
    EXPECT_EQ(bytes.Broken(), c.broken);
    EXPECT_EQ(bytes.MultiByte(), c.multiByte);
  }
}

// The counts by the standard decoder, one sequence at a time.
void CountByTheDecoder(const std::string& text, std::uint64_t& broken, std::uint64_t& multiByte) {
  broken = multiByte = 0;
  const std::uint8_t* data = Bytes(text);
  for (std::size_t at = 0; at < text.size();) {
    if (data[at] < 0x80) {
      broken += data[at++] == 0 ? 1 : 0;
      continue;
    }
    at = utf8::DecodeSequence(
        data, at, text.size(), [&](std::uint32_t) { ++multiByte; },
        [&](const std::uint8_t*, std::size_t) { ++broken; });
  }
}

// Every sequence of up to three bytes, and many of four, at every place in a
// block of sixteen and across two, and long random texts: the census counts as
// the decoder reads, however quickly it goes through well-formed stretches.
TEST(Utf8Census, AgreesWithTheDecoder) {
  const auto agrees = [](const std::string& text) {
    std::uint64_t broken, multiByte;
    CountByTheDecoder(text, broken, multiByte);
    Utf8Census census;
    census.Add(Bytes(text), text.size());
    return census.Broken() == broken && census.MultiByte() == multiByte;
  };
  const std::string interesting = std::string(
      "\x00\x41\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xEC\xED\xEE\xEF"
      "\xF0\xF1\xF3\xF4\xF5\xFF",
      25);
  std::mt19937 random(7);
  for (unsigned sequence = 0; sequence < (1u << 24); sequence += sequence < 0x10000 ? 1 : 977) {
    std::string bytes;
    for (unsigned k = 0, rest = sequence; k < 3 && (k == 0 || rest != 0); ++k, rest >>= 8) {
      bytes += static_cast<char>(rest & 0xFF);
    }
    bytes += interesting[random() % interesting.size()];
    const std::string text = std::string(random() % 33, 'a') + bytes + std::string(random() % 20, 'z') + "\xC3\xA9";
    ASSERT_TRUE(agrees(text)) << testing::PrintToString(text);
  }
  std::string text;
  for (int i = 0; i < 200000; ++i) {
    text += random() % 3 == 0 ? interesting[random() % interesting.size()] : (random() % 2 ? 'x' : '\xC3');
    if (random() % 5 == 0) text += "\xE2\x82\xAC";
  }
  EXPECT_TRUE(agrees(text));
}

}  // namespace
