// Where the platform offers no UTF-8 decoder of its own, ours follows the
// standard's rule: one replacement character per maximal ill-formed subpart.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ansi_code_page_posix.h"
#include "ansi_conversion.h"
#include "transcoder_agreement.h"

namespace {

Text Decode(const std::string& bytes) {
  return SystemUtf8ToText(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
}

// Ill-formed input and what the standard makes of it, one U+FFFD per maximal
// subpart: the rows of its own worked examples first, written out from the
// standard rather than from any decoder.
struct SubpartCase {
  const char* name;
  std::string bytes;
  Text text;
};
const SubpartCase kSubpartCases[] = {
    {"StandardsMixedExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    {"StandardsNonShortestForms", "\xC0\xAF\xE0\x80\xBF\xF0\x81\x82\x41",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
    {"StandardsSurrogates", "\xED\xA0\x80\xED\xBF\xBF\xED\xAF\x41",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA"},
    {"StandardsOtherIllFormed", "\xF4\x91\x92\x93\xFF\x41\x80\xBF\x42",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDA\uFFFD\uFFFDB"},
    {"StandardsTruncated", "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", u"\uFFFD\uFFFD\uFFFD\uFFFDA"},
    {"SurrogateLeadStopsAtItsSecondByte", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"Overlong", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"OverlongFourByte", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"FiveByteFormIsEveryByte", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"TruncatedAtTheEnd", "\xF0\x9F\x98", u"\uFFFD"},
    {"TruncatedBeforeAscii", "\xF0\x9F\x98!", u"\uFFFD!"},
    {"NextByteNeverSwallowed", "caf\xE9!", u"caf\uFFFD!"},
    {"LeadBeforeAscii", "\xC2\x41\x42", u"\uFFFDAB"},
    {"LastValidNeighbours", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", u"\uD7FF\uE000\U0010FFFF"},
};

void PrintTo(const SubpartCase& c, std::ostream* os) { *os << c.name; }

class SubpartTest : public testing::TestWithParam<SubpartCase> {};

TEST_P(SubpartTest, OneReplacementPerMaximalSubpart) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().text); }

// The library pass's transcoder writes each replacement as the table's byte for U+FFFD.
TEST_P(SubpartTest, TranscoderWritesOneMarkPerSubpart) {
  const UnitToByte& table = *AnsiCodePageTable();
  std::string expected;
  for (const char16_t unit : GetParam().text) expected.push_back(table[unit]);
  EXPECT_EQ(agreement::Transcoded(GetParam().bytes, table), expected);
  EXPECT_EQ(agreement::Transcoded(GetParam().bytes, table, true), expected);
}

INSTANTIATE_TEST_SUITE_P(PortableUtf8, SubpartTest, testing::ValuesIn(kSubpartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The ASCII fast path must hand over cleanly at any alignment.
TEST(PortableUtf8, AsciiRunsOfEveryLengthAroundOtherCharacters) {
  for (int run = 0; run < 20; ++run) {
    const std::string ascii(run, 'x');
    EXPECT_EQ(Decode(ascii + "\xC3\xA9" + ascii + "\xFF"), Text(run, u'x') + u"\u00E9" + Text(run, u'x') + u"\uFFFD");
  }
}

}  // namespace

namespace {

// The transcoder over the ANSI table and over a made-up one that moves every
// unit, ASCII included, so that no fast path may take a byte for itself.
const UnitToByte& ScrambledTable() {
  static const UnitToByte table = [] {
    UnitToByte bytes;
    for (std::size_t unit = 0; unit < bytes.size(); ++unit)
      bytes[unit] = static_cast<char>((unit * 37 + unit / 256) & 0xFF);
    return bytes;
  }();
  return table;
}

void ExpectAgreement(const std::string& input) {
  for (const UnitToByte* table : {AnsiCodePageTable(), &ScrambledTable()}) {
    const std::string reference = agreement::Reference(input, *table);
    ASSERT_EQ(agreement::Transcoded(input, *table), reference) << testing::PrintToString(input);
    ASSERT_EQ(agreement::Transcoded(input, *table, true), reference) << testing::PrintToString(input);
  }
  ASSERT_EQ(agreement::TranscodedWithReferences(input, AnsiCodePageReferences()),
            agreement::ReferenceWithReferences(input, *AnsiCodePageTable()))
      << testing::PrintToString(input);
}

TEST(Transcoder, AgreesOnEveryShortString) {
  std::vector<std::uint8_t> everyByte(256);
  for (int b = 0; b < 256; ++b) everyByte[b] = static_cast<std::uint8_t>(b);
  for (int length = 1; length <= 2; ++length) agreement::ForEveryString(everyByte, length, ExpectAgreement);
  // Behind ASCII runs that end at every place in a block.
  for (const std::size_t run : {std::size_t{15}, std::size_t{31}, std::size_t{33}}) {
    agreement::ForEveryString(agreement::TellingBytes(), 3, [run](const std::string& tail) {
      ExpectAgreement(std::string(run, 'x') + tail + std::string(run, 'y'));
    });
  }
  agreement::ForEveryString(agreement::TellingBytes(), 4, ExpectAgreement);
}

TEST(Transcoder, AgreesOnRandomMixes) {
  std::mt19937 random(11);
  for (int i = 0; i < 3000; ++i) ExpectAgreement(agreement::RandomMix(random, random() % 400));
}

// Many more, with the code page's own table: every string of three bytes,
// every five-byte string of the telling bytes and a million random mixes.
// Stops at the first difference.
TEST(Transcoder, AgreesOnEveryThreeByteStringAndMillionsMore) {
  const UnitToByte& table = *AnsiCodePageTable();
  bool differed = false;
  auto expect = [&](const std::string& input) {
    if (differed || agreement::Transcoded(input, table) == agreement::Reference(input, table)) return;
    differed = true;
    ADD_FAILURE() << "differs on " << testing::PrintToString(input);
  };
  std::vector<std::uint8_t> everyByte(256);
  for (int b = 0; b < 256; ++b) everyByte[b] = static_cast<std::uint8_t>(b);
  agreement::ForEveryString(everyByte, 3, expect);
  agreement::ForEveryString(agreement::TellingBytes(), 5, expect);
  std::mt19937 random(7);
  for (int i = 0; i < 1000000 && !differed; ++i) expect(agreement::RandomMix(random, random() % 300));
}

TEST(Transcoder, KeepsWithinTheInputsRoom) {
  // Every output byte of four-byte sequences as two units: never more bytes than came in.
  const std::string emoji = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
  EXPECT_EQ(agreement::Transcoded(emoji, *AnsiCodePageTable()), "????");
  EXPECT_EQ(agreement::Transcoded("", *AnsiCodePageTable()), "");
}

// Units to the code page's bytes with references, block by block, against the
// plain way a unit at a time; each with a pair as one character and as two.
struct UnitsCase {
  const char* name;
  Text units;
  std::string asPairs;
  std::string asUnits;
};
const Text kAtBlockEnd(16383, u'a');  // a pair's first half the last unit of a block
const UnitsCase kUnitsCases[] = {
    {"Held", u"caf\u00E9 ?", "caf\xE9 ?", "caf\xE9 ?"},
    {"Lacking", u"a\u0416\u2192", "a&#1046;&#8594;", "a&#1046;&#8594;"},
    {"Pair", u"\U0001F600!", "&#128512;!", "&#55357;&#56832;!"},
    {"LoneHalves", u"\xDC00\xD800", "&#56320;&#55296;", "&#56320;&#55296;"},
    {"PairAcrossBlocks", kAtBlockEnd + u"\U0001F600", std::string(16383, 'a') + "&#128512;",
     std::string(16383, 'a') + "&#55357;&#56832;"},
    {"LongestReferences", u"\U0010FFFF\xFFFF", "&#1114111;&#65535;", "&#56319;&#57343;&#65535;"},
};

void PrintTo(const UnitsCase& c, std::ostream* os) { *os << c.name; }

std::string WithReferences(TextView units, bool pairs) {
  std::string bytes = "<";  // after bytes already there
  AppendTextAsAnsiOrReferences(bytes, units, pairs);
  return bytes;
}

std::string InRuns(TextView units, bool pairs) {
  std::string bytes = "<";
  AppendTextInRunsOrReferences(bytes, units, pairs);
  return bytes;
}

class UnitsTest : public testing::TestWithParam<UnitsCase> {};

TEST_P(UnitsTest, ReferencesWhereTheCodePageLacksTheCharacter) {
  EXPECT_EQ(WithReferences(GetParam().units, true), "<" + GetParam().asPairs);
  EXPECT_EQ(WithReferences(GetParam().units, false), "<" + GetParam().asUnits);
  EXPECT_EQ(InRuns(GetParam().units, true), "<" + GetParam().asPairs);
  EXPECT_EQ(InRuns(GetParam().units, false), "<" + GetParam().asUnits);
}

INSTANTIATE_TEST_SUITE_P(UnitsWithReferences, UnitsTest, testing::ValuesIn(kUnitsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random mixes of what decides a unit's bytes, across the blocks' ends.
TEST(UnitsWithReferences, AgreeWithThePlainWayOnRandomMixes) {
  const char16_t kUnits[] = {u'a', u'?', u' ', u'\0', 0x7F, 0xE9, 0x80, 0x416, 0x2192, 0x20AC, 0xD83D, 0xDE00, 0xFFFD};
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) {
    Text units(random() % 40000, u'a');
    for (char16_t& unit : units) unit = kUnits[random() % std::size(kUnits)];
    for (const bool pairs : {true, false}) ASSERT_EQ(WithReferences(units, pairs), InRuns(units, pairs)) << i;
  }
}

}  // namespace
