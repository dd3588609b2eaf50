#include "utf8_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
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

// Takes runs at once where the pacer lets them go, and otherwise as byte by
// byte: the same units and ANSI bytes, and the real pacer due and reading its
// clock at the same offsets. Every cut of every sequence, after ASCII that
// ends anywhere near the pacer's first reading after the start, and before
// ASCII or nothing.
TEST(DecoderRuns, AgreeWithTheByteWiseStepsAtEveryCut) {
  std::vector<int> leads;
  for (int lead = 0; lead <= 40; ++lead) leads.push_back(lead);
  for (int lead = StepPacer::kStepsPerClockRead - 40; lead <= StepPacer::kStepsPerClockRead + 40; ++lead) {
    leads.push_back(lead);
  }
  for (const std::string& sequence : agreement::Sequences()) {
    for (std::size_t cut = 1; cut <= sequence.size(); ++cut) {
      for (const int lead : leads) {
        for (const int tail : {0, 1, 7, 40}) {
          const std::string input = std::string(lead, 'a') + sequence.substr(0, cut) + std::string(tail, 'b');
          FakeToolkit byteWiseClock, runsClock;
          byteWiseClock.tick = runsClock.tick = std::chrono::microseconds(300);
          StepPacer byteWise(byteWiseClock), runs(runsClock);
          ASSERT_EQ(agreement::Decode(input, runs, true, &runsClock.clockReads),
                    agreement::Decode(input, byteWise, false, &byteWiseClock.clockReads))
              << "lead " << lead << ", cut " << cut << " of " << testing::PrintToString(sequence) << ", tail " << tail;
        }
      }
    }
  }
}

// The same over long random mixes, with the real pacer and with pacers whose
// room runs out every few steps, so that runs are cut by it everywhere.
TEST(DecoderRuns, AgreeWithTheByteWiseStepsOnRandomMixes) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 300; ++round) {
    const std::string input = agreement::RandomMix(random, random() % 9000, round % 2 ? 3000 : 70);
    FakeToolkit byteWiseClock, runsClock;
    byteWiseClock.tick = runsClock.tick = std::chrono::microseconds(300);
    StepPacer byteWise(byteWiseClock), runs(runsClock);
    ASSERT_EQ(agreement::Decode(input, runs, true, &runsClock.clockReads),
              agreement::Decode(input, byteWise, false, &byteWiseClock.clockReads))
        << "round " << round;
    const int period = 1 + static_cast<int>(random() % 70);
    agreement::CountingPacer byteWiseCounting(period), runsCounting(period);
    ASSERT_EQ(agreement::Decode(input, runsCounting, true), agreement::Decode(input, byteWiseCounting, false))
        << "round " << round << ", period " << period;
  }
}

}  // namespace
