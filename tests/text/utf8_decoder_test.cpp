#include "utf8_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ascii_run.h"
#include "decoder_agreement.h"
#include "shell/fake_toolkit.h"
#include "step_pacer.h"
#include "support/utf8_whole_decoding.h"

namespace {

struct Decoded {
  Text text;
  std::vector<std::int32_t> offsets;  // the offset of every hook call
};

Decoded Decode(const std::string& bytes) {
  std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  buffer.resize(bytes.size() + 4, 0);  // the pass's zero padding
  Decoded result;
  const auto length = static_cast<std::int32_t>(bytes.size());
  result.text = DecodeUtf8Bytes(buffer.data(), length, [&](std::int32_t offset, std::int32_t seenLength) {
    EXPECT_EQ(seenLength, length);
    result.offsets.push_back(offset);
  });
  return result;
}

struct DecoderCase {
  const char* name;
  std::string bytes;
  Text text;
  std::vector<std::int32_t> offsets;
};

const DecoderCase kDecoderCases[] = {
    {"Empty", "", u"", {0}},
    {"Ascii", "A", u"A", {0, 1}},
    {"TwoByte", "\xC2\xA9", u"\u00A9", {0, 2}},
    {"ThreeByte", "\xE2\x82\xAC", u"\u20AC", {0, 3}},
    {"FourByteKeepsLow16Bits", "\xF0\x9F\x98\x80", u"\uF600", {0, 4}},
    {"FourByteWithZeroLowBits", "\xF0\x90\x80\x80", u"", {0, 4}},
    {"LoneContinuation", "\x80", u"", {0, 1}},
    {"C0", "\xC0", u"", {0, 1}},
    {"C1", "\xC1", u"", {0, 1}},
    {"F5", "\xF5", u"", {0, 1}},
    {"FF", "\xFF", u"", {0, 1}},
    {"TruncatedTwoByteAtEnd", "x\xC3", u"x", {0, 1, 2}},
    {"TruncatedThreeByteAtEnd", "\xE2\x82", u"", {0, 1, 2}},
    {"TruncatedFourByteAtEnd", "\xF0\x9F\x98", u"", {0, 1, 2, 3}},
    {"ZeroByteDropped", std::string("a\0b", 3), u"ab", {0, 1, 2, 3}},
    {"ContinuationNotChecked",
     "\xE9"
     "ab",
     u"\u9862",
     {0, 3}},
    {"OverlongZero", "\xE0\x80\x80", u"", {0, 3}},
    {"LoneSurrogate", "\xED\xA0\x80", u"\xD800", {0, 3}},
    {"ByteOrderMarkKept", "\xEF\xBB\xBFx", u"\uFEFFx", {0, 3, 4}},
    {"F4AboveRange", "\xF4\x90\x80\x80", u"", {0, 4}},
};

class DecoderCaseTest : public testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderCaseTest, TextAndSteps) {
  const DecoderCase& c = GetParam();
  const Decoded decoded = Decode(c.bytes);
  EXPECT_EQ(decoded.text, c.text);
  EXPECT_EQ(decoded.offsets, c.offsets);
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecoderCaseTest, testing::ValuesIn(kDecoderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The decoder's rules in another form: the byte patterns it knows, each as bits
// ('0' and '1' must match, 'x' are the value's bits, '.' are read but ignored),
// tried in order on the byte at the offset. A row that yields a unit applies only
// when all its bytes lie within the data; otherwise that byte is dropped alone.
struct Pattern {
  const char* bytes;  // one group of eight per byte
  bool yields;
};
const Pattern kPatterns[] = {
    {"0xxxxxxx", true},
    {"10......", false},  // a continuation where a sequence should start
    {"1100000.", false},  // C0 and C1 start only overlong forms
    {"110xxxxx ..xxxxxx", true},
    {"1110xxxx ..xxxxxx ..xxxxxx", true},
    {"11110101", false},
    {"1111011.", false},
    {"11111...", false},  // F5-FF start nothing
    {"11110xxx ..xxxxxx ..xxxxxx ..xxxxxx", true},
};

bool LeadMatches(const char* bits, std::uint8_t byte) {
  for (int k = 0; k < 8; ++k) {
    const bool set = (byte >> (7 - k)) & 1;
    if ((bits[k] == '0' && set) || (bits[k] == '1' && !set)) return false;
  }
  return true;
}

Decoded PatternDecode(const std::vector<std::uint8_t>& data, int length) {
  Decoded result;
  int offset = 0;
  for (;;) {
    result.offsets.push_back(offset);
    if (offset == length) return result;
    const Pattern* pattern = nullptr;
    for (const Pattern& p : kPatterns) {
      if (LeadMatches(p.bytes, data[offset])) {
        pattern = &p;
        break;
      }
    }
    const std::string bits(pattern->bytes);
    const int count = static_cast<int>(bits.size() + 1) / 9;
    if (!pattern->yields || offset + count > length) {
      ++offset;
      continue;
    }
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < bits.size(); ++k) {
      if (bits[k] != 'x') continue;
      const int byte = offset + static_cast<int>(k / 9), bit = 7 - static_cast<int>(k % 9);
      value = (value << 1) | ((data[byte] >> bit) & 1);
    }
    if ((value & 0xFFFF) != 0) result.text += static_cast<char16_t>(value & 0xFFFF);  // 16 bits, zero never kept
    offset += count;
  }
}

TEST(Decoder, FollowsTheBytePatternsOnRandomBytes) {
  std::mt19937 random(20261221);
  // Bytes drawn to hit every branch often: ASCII, zeros, continuations and every kind of lead.
  const std::uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC1, 0xC2, 0xDF, 0xE0,
                                      0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x9F, 0xA0};
  for (int round = 0; round < 2000; ++round) {
    const int length = static_cast<int>(random() % 40);
    std::vector<std::uint8_t> data(length + 4, 0);
    for (int i = 0; i < length; ++i) {
      data[i] = random() % 2 ? interesting[random() % sizeof interesting] : static_cast<std::uint8_t>(random());
    }
    const Decoded expected = PatternDecode(data, length);
    Decoded actual;
    actual.text = DecodeUtf8Bytes(data.data(), length,
                                  [&](std::int32_t offset, std::int32_t) { actual.offsets.push_back(offset); });
    ASSERT_EQ(actual.text, expected.text) << "round " << round;
    ASSERT_EQ(actual.offsets, expected.offsets) << "round " << round;
  }
}

// Each way of finding an ASCII run, against where the run really ends: every
// length of room, every place of the byte that ends it, and no byte read past
// the room (the buffer ends there, for the sanitizers to see).
TEST(AsciiRun, EndsAtTheFirstByteOutsideItsRangeOrAtTheRoom) {
  std::vector<AsciiRunFinder> finders = AsciiRunFinders();
  finders.push_back([](const std::uint8_t* data, std::int32_t most) { return AsciiRun(data, most); });
  for (std::size_t f = 0; f < finders.size(); ++f) {
    for (int most = 0; most <= 80; ++most) {
      for (int stop = 0; stop <= most; ++stop) {
        for (const std::uint8_t ender : {0x00, 0x80, 0xC3, 0xFF}) {
          std::vector<std::uint8_t> bytes(static_cast<std::size_t>(most));
          for (int i = 0; i < most; ++i) bytes[i] = static_cast<std::uint8_t>(i % 2 ? 0x01 : 0x7F);
          if (stop < most) bytes[stop] = ender;
          ASSERT_EQ(finders[f](bytes.data(), most), stop)
              << "finder " << f << ", room " << most << ", ender " << +ender;
        }
      }
    }
  }
}

// A whole decode's steps by DecodeStep: where each starts, and its unit (0 for none).
struct Step {
  std::int32_t offset;
  char16_t unit;
};

std::vector<Step> ReferenceSteps(const std::string& input) {
  std::vector<std::uint8_t> bytes(input.begin(), input.end());
  bytes.resize(input.size() + 4, 0);
  std::vector<Step> steps;
  DecodeUtf8(
      bytes.data(), static_cast<std::int32_t>(input.size()),
      [&](std::int32_t offset, std::int32_t) {
        steps.push_back({offset, 0});
      },
      [&](char16_t unit) { steps.back().unit = unit; });
  return steps;
}

// What a stretch decoder must tell apart, each tried after every length of a
// mixed lead (so that it lies across every place of a block and its edge),
// whole and cut short by the end of the content.
struct StretchCase {
  const char* name;
  std::string bytes;
};

const StretchCase kStretchCases[] = {
    {"Ascii", "plain words"},
    {"TwoByte", "\xC3\xA9"},
    {"ThreeByte", "\xE2\x82\xAC"},
    {"FourByte", "\xF0\x9F\x98\x80"},
    {"FourByteWithZeroLowBits", "\xF0\x90\x80\x80"},
    {"FourByteAboveRange", "\xF4\x90\x80\x80"},
    {"StrayContinuations", "\x80\xBF\xA0"},
    {"TwoByteLeadBeforeAscii",
     "\xC3"
     "A"},  // continuation bytes are not checked: one unit, U+00C1
    {"ThreeByteLeadBeforeLead", "\xE2\xC3\xA9"},
    {"ThreeByteLeadBeforeAscii",
     "\xE2\x82"
     "A"},
    {"ZeroBytes", std::string("a\0\0b", 4)},
    {"ZeroAfterLead", std::string("\xC3\0\xE2\0\0", 5)},
    {"OverlongTwoByte", "\xC0\xAF\xC1\xBF"},
    {"OverlongZero", "\xE0\x80\x80"},
    {"OverlongLessThanSign", "\xE0\x80\xBC"},  // decodes to '<'
    {"Surrogates", "\xED\xA0\x80\xED\xB0\x80\xED\xBF\xBF"},
    {"ByteOrderMark", "\xEF\xBB\xBF"},
    {"StartsNothing", "\xF5\xF8\xFF"},
    {"CyrillicWords", "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE \xD0\xB8 \xD0\xB4\xD0\xB5\xD0\xBB\xD0\xBE"},
    {"CjkWords", "\xE4\xB8\xAD\xE6\x96\x87 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
    {"LongAscii", std::string(40, 'x') + "\xC3\xA9" + std::string(33, 'y')},
};

// Every lead byte, with continuation bytes after it, and then a letter.
std::vector<StretchCase> EveryLeadByte() {
  std::vector<StretchCase> cases;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    cases.push_back({"EveryLeadByte", std::string(1, static_cast<char>(lead)) + "\x80\xBF\x80" + "z"});
  }
  return cases;
}

// Takes at most `most` steps of `content` with `decoder`, from its start, as
// far as the steps may have room (three bytes short of the end), into exactly
// `most` units of room; they are the reference's first steps, and it stops
// only where it must.
void ExpectStretchAsSteps(StretchDecoder decoder, const std::vector<std::uint8_t>& content,
                          const std::vector<Step>& steps, std::int32_t most, std::int32_t directRun) {
  const auto end = static_cast<std::int32_t>(content.size()) - 3;
  if (end <= 0) return;
  std::vector<char16_t> room(static_cast<std::size_t>(most));
  const StretchEnd stretch = decoder(content.data(), end, most, room.data(), directRun);
  const std::int32_t taken = stretch.taken.steps;
  ASSERT_LE(taken, most);
  ASSERT_EQ(stretch.taken.bytes, steps[taken].offset) << "after " << taken << " steps";
  ASSERT_TRUE(taken == 0 || steps[taken - 1].offset < end) << "a step started at the end";
  Text units;
  for (std::int32_t k = 0; k < taken; ++k) {
    if (steps[k].unit != 0) units += steps[k].unit;
  }
  EXPECT_EQ(Text(room.data(), stretch.out), units);
  const std::int32_t left = std::min(end - stretch.taken.bytes, most - taken);
  if (stretch.run == 0) {
    EXPECT_LE(left, 0) << "stopped with room left";
    return;
  }
  const std::int32_t run = AsciiRun(content.data() + stretch.taken.bytes, left);
  EXPECT_EQ(stretch.run, run);
  EXPECT_GE(run, directRun);
}

TEST(StretchDecoders, TakeTheStepsOfDecodeStepEverywhereInABlock) {
  // Mixed so that the cases start at every place of a block, after ASCII, two
  // and three bytes, and sometimes within a sequence.
  const std::string lead =
      "ab\xC3\xA9\xE2\x82\xAC"
      "cd\xD0\xB9\xD0\xB9"
      "efgh\xE4\xB8\xAD"
      "ijklmnop\xC3\xA9qrst";
  const std::string tail = "\xD0\xB9 uv\xE2\x82\xACwxyz0123456789";
  std::vector<StretchCase> cases(std::begin(kStretchCases), std::end(kStretchCases));
  const std::vector<StretchCase> everyLead = EveryLeadByte();
  cases.insert(cases.end(), everyLead.begin(), everyLead.end());
  for (const StretchDecoder decoder : StretchDecoders()) {
    for (const StretchCase& c : cases) {
      for (std::size_t before = 0; before <= lead.size(); ++before) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
          const std::string whole = lead.substr(0, before) + c.bytes.substr(0, cut);
          for (const std::string& input : {whole, whole + tail}) {
            const std::vector<Step> steps = ReferenceSteps(input);
            const std::vector<std::uint8_t> content(input.begin(), input.end());  // no byte to read past it
            // The steps left run out before a block, at its edges, or never;
            // long runs go whole, or (where no run is long enough) as any other steps.
            const auto all = static_cast<std::int32_t>(steps.size());
            for (const auto& [most, directRun] : {std::pair{1, 32},
                                                  {2, 32},
                                                  {15, 32},
                                                  {16, 32},
                                                  {17, 32},
                                                  {31, 32},
                                                  {32, 32},
                                                  {33, 32},
                                                  {all, 32},
                                                  {all, INT32_MAX}}) {
              ExpectStretchAsSteps(decoder, content, steps, most, directRun);
              if (testing::Test::HasFailure()) {
                FAIL() << c.name << " " << testing::PrintToString(input) << ", at most " << most
                       << " steps, direct runs from " << directRun << ", decoder " << decoder;
              }
            }
          }
        }
      }
    }
  }
}

// Takes steps at once where the pacer lets them go, and otherwise as byte by
// byte: the same units and ANSI bytes, and the real pacer due and reading its
// clock at the same offsets. Every cut of every sequence, after ASCII, or
// characters of two or of three bytes, that end anywhere near the pacer's
// first reading after the start, and before ASCII or nothing.
TEST(DecoderRuns, AgreeWithTheByteWiseStepsAtEveryCut) {
  std::vector<int> leads;
  for (int lead = 0; lead <= 40; ++lead) leads.push_back(lead);
  for (int lead = StepPacer::kStepsPerClockRead - 40; lead <= StepPacer::kStepsPerClockRead + 40; ++lead) {
    leads.push_back(lead);
  }
  for (const std::string filler : {"a", "\xD0\xB9", "\xE4\xB8\xAD"}) {
    for (const std::string& sequence : agreement::Sequences()) {
      for (std::size_t cut = 1; cut <= sequence.size(); ++cut) {
        for (const int lead : leads) {
          for (const int tail : {0, 1, 7, 40}) {
            std::string input;
            for (int k = 0; k < lead; ++k) input += filler;
            input += sequence.substr(0, cut) + std::string(tail, 'b');
            FakeToolkit byteWiseClock, passClock;
            byteWiseClock.tick = passClock.tick = std::chrono::microseconds(300);
            StepPacer byteWise(byteWiseClock), pass(passClock);
            ASSERT_EQ(agreement::DecodeAsThePassDoes(input, pass, {}, &passClock.clockReads),
                      agreement::DecodeByteWise(input, byteWise, &byteWiseClock.clockReads))
                << testing::PrintToString(filler) << " " << lead << " times, cut " << cut << " of "
                << testing::PrintToString(sequence) << ", tail " << tail;
          }
        }
      }
    }
  }
}

// The same over long random mixes cut into random pieces, with the real pacer
// and with pacers whose room runs out every few steps, so that stretches are
// cut by it everywhere. Some have no run of ASCII long enough to go straight
// into the bytes, and fill the sink's units many times over.
TEST(DecoderRuns, AgreeWithTheByteWiseStepsOnRandomMixes) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 300; ++round) {
    const int longest = round % 3 == 0 ? 3000 : round % 3 == 1 ? 70 : 20;
    const std::string input = agreement::RandomMix(random, random() % (longest == 20 ? 40000 : 9000), longest);
    const std::vector<std::int32_t> cuts = agreement::RandomCuts(random, input.size(), 6);
    FakeToolkit byteWiseClock, passClock;
    byteWiseClock.tick = passClock.tick = std::chrono::microseconds(300);
    StepPacer byteWise(byteWiseClock), pass(passClock);
    ASSERT_EQ(agreement::DecodeAsThePassDoes(input, pass, cuts, &passClock.clockReads),
              agreement::DecodeByteWise(input, byteWise, &byteWiseClock.clockReads))
        << "round " << round;
    const int period = 1 + static_cast<int>(random() % 70);
    agreement::CountingPacer byteWiseCounting(period), passCounting(period);
    ASSERT_EQ(agreement::DecodeAsThePassDoes(input, passCounting, cuts),
              agreement::DecodeByteWise(input, byteWiseCounting))
        << "round " << round << ", period " << period;
  }
}

}  // namespace
