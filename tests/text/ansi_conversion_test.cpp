#include "ansi_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

namespace {

Text Utf8ToText(const std::string& bytes) {
  return SystemUtf8ToText(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  Text text;
};

// Rows every platform decoder agrees on: valid input and the common invalid forms.
const Utf8Case kUtf8Cases[] = {
    {"Empty", "", u""},
    {"Ascii", "Hello, <b>world</b>\r\n", u"Hello, <b>world</b>\r\n"},
    {"ZeroByteStays", std::string("ab\0cd", 5), Text(u"ab\0cd", 5)},
    {"ByteOrderMarkStays", "\xEF\xBB\xBFx", u"\uFEFFx"},
    {"TwoAndThreeByte", "caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
    {"AboveFFFFIsASurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"LoneContinuation", "a\x80z", u"a\uFFFDz"},
    {"Latin1Byte", "caf\xE9", u"caf\uFFFD"},
    {"TruncatedAtEnd", "x\xE2\x82", u"x\uFFFD"},
    {"TruncatedBeforeAscii", "\xE2\x82x", u"\uFFFDx"},
    {"ForbiddenBytes", "\xC0\xF5\xFF", u"\uFFFD\uFFFD\uFFFD"},
    {"LongAsciiRunThenAccent", "0123456789abcdef\xC3\xA9", u"0123456789abcdef\u00E9"},
};

class SystemUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(SystemUtf8, Decodes) { EXPECT_EQ(Utf8ToText(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Codepage, SystemUtf8, testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemUtf8, NoBufferOrNoCountGivesEmptyText) {
  const std::uint8_t byte = 'a';
  EXPECT_EQ(SystemUtf8ToText(nullptr, 5), u"");
  EXPECT_EQ(SystemUtf8ToText(&byte, 0), u"");
  EXPECT_EQ(SystemUtf8ToText(&byte, -1), u"");
}

struct AnsiCase {
  const char* name;
  Text text;
  std::string bytes;
};

const AnsiCase kAnsiCases[] = {
    {"Ascii", u"<p>\r\n", "<p>\r\n"},
    {"Latin1", u"caf\u00E9 \u00FF\u00A0", "caf\xE9 \xFF\xA0"},
    {"Euro", u"\u20AC", "\x80"},
    {"QuotesAndDashes", u"\u201C\u201D\u2018\u2019\u2013\u2014\u2026", "\x93\x94\x91\x92\x96\x97\x85"},
    {"HighLetters", u"\u0160\u0161\u0152\u0153\u017D\u017E\u0178\u0192", "\x8A\x9A\x8C\x9C\x8E\x9E\x9F\x83"},
    {"UndefinedBytesStandForThemselves", u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
    {"UnmappedIsDefault", u"\u4E2D", "?"},
    {"SurrogatePairIsOneDefaultPerUnit", u"\U0001F600", "??"},
    {"LoneSurrogate", u"a\xD800z", "a?z"},
    {"ByteOrderMark", u"\uFEFFx", "?x"},
    {"ZeroUnitIsKept", Text(u"a\0b", 3), std::string("a\0b", 3)},
};

class AnsiBytes : public testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiBytes, AreWindows1252) {
  ASSERT_EQ(TextToAnsiBytes(u"\u20AC"), "\x80") << "the ANSI code page here is not Windows-1252";
  EXPECT_EQ(TextToAnsiBytes(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Codepage, AnsiBytes, testing::ValuesIn(kAnsiCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiBytes, LatinRangesMapToThemselves) {
  for (char16_t unit = 1; unit <= 0xFF; ++unit) {
    if (unit >= 0x80 && unit < 0xA0) continue;
    EXPECT_EQ(TextToAnsiBytes(Text(1, unit)), std::string(1, static_cast<char>(unit))) << int(unit);
  }
}

// Units put a block at a time must come out exactly as if converted whole, also
// when a surrogate pair straddles a block.
TEST(AnsiSink, GivesWhatConvertingWholeGives) {
  Text text;
  for (int i = 0; text.size() < 300000; ++i) text += i % 7 ? u"caf\u00E9 " : u"\U0001F600\u20AC";
  for (const std::size_t expected : {std::size_t{0}, text.size()}) {
    AnsiSink sink(expected);
    char16_t* next = sink.Start();
    for (const char16_t unit : text) next = sink.Put(next, unit);
    EXPECT_EQ(sink.Finish(next), TextToAnsiBytes(text));
  }
  AnsiSink empty(0);
  EXPECT_EQ(empty.Finish(empty.Start()), "");
}

// Long runs of ASCII may go around the platform's conversions: what comes out
// is still what converting whole gives, with every cut of a sequence and bytes
// a decoder drops or takes alone just before and after runs of every length
// around the shortest that goes around, and with short words ahead of it that
// put its start at every distance from where the look for runs lands.
TEST(AppendUtf8AsAnsi, GivesWhatConvertingWholeGives) {
  const std::string beside[] = {"",
                                "\xC3\xA9",
                                "\xC3",
                                "\xE2\x82\xAC",
                                "\xE2\x82",
                                "\xE2",
                                "\xF0\x9F\x98\x80",
                                "\xF0\x9F\x98",
                                "\xF0\x9F",
                                "\xF0",
                                "\x80",
                                "\xFF",
                                "\xED\xA0\x80",
                                std::string(1, '\0')};
  for (const std::string& before : beside) {
    for (const std::string& after : beside) {
      for (const std::size_t run : {1, 62, 63, 64, 65, 66, 300}) {
        for (const std::string& start : {std::string(), std::string("x"),
                                         std::string("ab\xC3\xA9"
                                                     "cd\xE2\x82\xAC"),
                                         std::string(70, 'w') + "\xC3\xA9" + std::string(33, 'v')}) {
          const std::string utf8 = start + before + std::string(run, 'a') + after + "y" + before;
          std::string bytes = "kept";
          AppendUtf8AsAnsi(bytes, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
          ASSERT_EQ(bytes, "kept" + TextToAnsiBytes(Utf8ToText(utf8))) << testing::PrintToString(utf8);
        }
      }
    }
  }
}

struct ReferenceCase {
  const char* name;
  Text text;
  bool pairs;
  std::string bytes;
};

const ReferenceCase kReferenceCases[] = {
    {"HeldUnitsAreTheirBytes", u"caf\u00E9 \u20AC\u201C", true, "caf\xE9 \x80\x93"},
    {"LackedUnitIsAReference", u"a\u2192b\u4E2D", true, "a&#8594;b&#20013;"},
    {"PairIsOneReference", u"\U0001F600!", true, "&#128512;!"},
    {"PairAsUnitsIsTwo", u"\U0001F600!", false, "&#55357;&#56832;!"},
    {"LoneHalvesAreReferences", u"\xDC00\xD800", true, "&#56320;&#55296;"},
    {"ZeroUnitIsKept", Text(u"\u2192\0x", 3), true, std::string("&#8594;\0x", 9)},
};

class AnsiOrReferences : public testing::TestWithParam<ReferenceCase> {};

TEST_P(AnsiOrReferences, AreWindows1252OrReferences) {
  std::string bytes = "kept";
  AppendTextAsAnsiOrReferences(bytes, GetParam().text, GetParam().pairs);
  EXPECT_EQ(bytes, "kept" + GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Codepage, AnsiOrReferences, testing::ValuesIn(kReferenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The conversions of a page's text, whole and from UTF-8, against the simple
// one a unit at a time, on random texts of held and lacked characters, pairs and
// halves, long enough to fill what they gather before appending many times.
TEST(AnsiOrReferences, GiveWhatGoingAUnitAtATimeGives) {
  // Each character as units, and as UTF-8 (for a lone half, bytes the decoder takes for none).
  const std::pair<Text, std::string> alphabet[] = {
      {u"a", "a"},
      {u" ", " "},
      {u"<", "<"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u00FF", "\xC3\xBF"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\u2019", "\xE2\x80\x99"},
      {u"\u2192", "\xE2\x86\x92"},
      {u"\u4E2D", "\xE4\xB8\xAD"},
      {u"\u0394", "\xCE\x94"},
      {u"\uFEFF", "\xEF\xBB\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD800", "\xED\xA0\x80"},
      {u"\xDC00", "\xE2\x82"},
      {Text(1, u'\0'), std::string(1, '\0')},
  };
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    Text text;
    std::string utf8;
    const std::size_t length = round % 10 == 0 ? 20000 : random() % 64;
    // Some texts lack nothing but one character, some lack most.
    const std::size_t kinds = 2 + random() % (std::size(alphabet) - 1);
    while (text.size() < length) {
      const auto& [units, bytes] = alphabet[random() % kinds];
      text += units;
      utf8 += bytes;
    }
    for (const bool pairs : {true, false}) {
      std::string simple = "kept";
      AppendTextInRunsOrReferences(simple, text, pairs);
      std::string bytes = "kept";
      AppendTextAsAnsiOrReferences(bytes, text, pairs);
      ASSERT_EQ(bytes, simple) << "round " << round << (pairs ? ", pairs" : ", units");
    }
    std::string simple = "kept";
    AppendTextInRunsOrReferences(simple, Utf8ToText(utf8), true);
    std::string bytes = "kept";
    AppendUtf8AsAnsiOrReferences(bytes, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    ASSERT_EQ(bytes, simple) << "round " << round << ", from UTF-8";
  }
}

}  // namespace
