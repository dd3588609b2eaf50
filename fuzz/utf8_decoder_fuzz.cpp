// The program's own byte-wise decoder against a naive model of its steps: the
// same offsets handed to the hook in the same order, and the same text. Then
// the decoder as the manual pass runs it (steps taken at once where the pacer
// lets them, the input in pieces) against it stepping byte by byte over the
// whole, with pacers whose room runs out every few steps and with the pass's own.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ansi_conversion.h"
#include "decoder_agreement.h"
#include "fuzz_support.h"
#include "shell/fake_toolkit.h"
#include "step_pacer.h"
#include "support/utf8_whole_decoding.h"

namespace {

struct Decoding {
  std::vector<std::int32_t> steps;  // the offset of every step, in order
  Text text;
};

// How many bytes a lead takes when they are all there; 1 when it starts nothing.
int WantedLength(std::uint8_t lead) {
  if (lead < 0xC2 || lead > 0xF4) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The decoder's rules one step at a time. `bytes` ends in the terminating zero,
// which the model steps on like any other byte.
Decoding Model(const std::vector<std::uint8_t>& bytes) {
  const auto length = static_cast<std::int32_t>(bytes.size()) - 1;
  Decoding model;
  for (std::int32_t offset = 0; offset <= length;) {
    model.steps.push_back(offset);
    const std::uint8_t lead = bytes[offset];
    int taken = WantedLength(lead);
    if (offset + taken > length) taken = 1;  // a sequence cut off by the end loses its lead alone
    std::uint32_t value = taken == 1 && lead < 0x80 ? lead : 0;
    if (taken > 1) {
      value = lead & (0xFF >> (taken + 1));
      for (int k = 1; k < taken; ++k) value = value * 64 + bytes[offset + k] % 64;
    }
    if (value % 0x10000 != 0) model.text.push_back(static_cast<char16_t>(value % 0x10000));
    offset += taken;
  }
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseLocaleCodePage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly one zero byte after the content, the least the decoder may count on.
  std::vector<std::uint8_t> bytes(size + 1, 0);
  std::copy(data, data + size, bytes.begin());
  const auto length = static_cast<std::int32_t>(size);

  Decoding seen;
  seen.text = DecodeUtf8Bytes(bytes.data(), length, [&](std::int32_t offset, std::int32_t stepLength) {
    Require(stepLength == length, "every step is told the content length");
    Require(offset <= length, "no step starts past the end");
    Require(seen.steps.empty() || offset > seen.steps.back(), "offsets strictly increase");
    seen.steps.push_back(offset);
  });
  // With offsets rising and none past the end, this is the one step on the end.
  Require(!seen.steps.empty() && seen.steps.back() == length, "the last step stands on the end");
  Require(seen.text.size() <= size, "no more units than bytes");
  Require(seen.text.find(u'\0') == Text::npos, "no zero unit in the text");

  const Decoding model = Model(bytes);
  Require(seen.steps == model.steps, "steps as the model takes them");
  Require(seen.text == model.text, "text as the model gives it");

  // The pacers' room runs out every few steps (the first byte tells how many),
  // and the input comes in pieces cut where a generator seeded by it says.
  const std::string input(data, data + size);
  const int period = size > 0 ? 1 + data[0] % 64 : 1;
  std::seed_seq seed(input.begin(), input.end());
  std::mt19937 random(seed);
  const std::vector<std::int32_t> cuts = agreement::RandomCuts(random, size, 8);
  agreement::CountingPacer byteWiseCounting(period), passCounting(period);
  Require(
      agreement::DecodeAsThePassDoes(input, passCounting, cuts) == agreement::DecodeByteWise(input, byteWiseCounting),
      "as the pass decodes as byte by byte, with a pacer due every few steps");
  FakeToolkit byteWiseClock, passClock;
  byteWiseClock.tick = passClock.tick = std::chrono::microseconds(300);
  StepPacer byteWise(byteWiseClock), pass(passClock);
  Require(agreement::DecodeAsThePassDoes(input, pass, cuts, &passClock.clockReads) ==
              agreement::DecodeByteWise(input, byteWise, &byteWiseClock.clockReads),
          "as the pass decodes as byte by byte, with the pass's pacer");
  return 0;
}
