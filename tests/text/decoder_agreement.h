#pragma once
// Holds the manual pass's decoder, taking runs of ASCII at once, against the
// same decoder stepping byte by byte: the same units, the same ANSI bytes, and
// the pacer due (and reading its clock) at the same offsets. Shared by the
// test and the fuzz target.

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ansi_conversion.h"
#include "support/utf8_whole_decoding.h"

namespace agreement {

// What one decoding gave and did.
struct Decoding {
  Text units;
  std::string ansi;
  std::vector<std::int32_t> due;                         // the offsets where the pacer was due
  std::vector<std::pair<std::int32_t, int>> clockReads;  // offset and count, wherever the count grew
  bool operator==(const Decoding&) const = default;
};

// Decodes `input` as the manual pass does, by runs or byte by byte. `clock`,
// when given, counts the pacer's readings of its clock.
template <typename Pacer>
Decoding Decode(const std::string& input, Pacer& pacer, bool runs, const int* clock = nullptr) {
  std::vector<std::uint8_t> bytes(input.begin(), input.end());
  bytes.resize(input.size() + 4, 0);  // the pass's zero padding
  const auto length = static_cast<std::int32_t>(input.size());
  Decoding decoding;
  AnsiSink sink(input.size());
  char16_t* next = sink.Start();
  int reads = clock ? *clock : 0;
  auto onStep = [&](std::int32_t offset, std::int32_t) {
    if (pacer.Due(offset, length)) decoding.due.push_back(offset);
    if (clock && *clock != reads) decoding.clockReads.emplace_back(offset, reads = *clock);
  };
  auto put = [&](char16_t unit) {
    decoding.units += unit;
    next = sink.Put(next, unit);
  };
  if (runs) {
    DecodeUtf8Runs(bytes.data(), length, pacer, onStep, put, [&](const std::uint8_t* run, std::int32_t count) {
      decoding.units.append(run, run + count);
      next = sink.PutAscii(next, run, static_cast<std::size_t>(count));
    });
  } else {
    DecodeUtf8(bytes.data(), length, onStep, put);
  }
  decoding.ansi = sink.Finish(next);
  return decoding;
}

// StepPacer's countdown on a clock of its own: due every `period` steps, and
// at the first and the last.
struct CountingPacer {
  explicit CountingPacer(int stepsPerRead) : period(stepsPerRead) {}
  bool Due(std::int32_t offset, std::int32_t length) {
    if (--countdown > 0 && offset < length) return false;
    countdown = period;
    return true;
  }
  std::int32_t QuietSteps() const { return countdown - 1; }
  void PassQuietly(std::int32_t steps) { countdown -= steps; }

  int period;
  int countdown = 1;
};

// Sequences the decoder takes whole, and bytes it drops or takes alone.
inline const std::vector<std::string>& Sequences() {
  static const std::vector<std::string> sequences = {
      "\xC3\xA9", "\xDF\xBF", "\xE2\x82\xAC", "\xED\xA0\x80", "\xEF\xBB\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
  return sequences;
}
inline const std::vector<std::uint8_t>& LoneBytes() {
  static const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF};
  return bytes;
}

// Runs of ASCII of every length up to `longest` (so runs start and stop
// everywhere against the pacer's room), whole sequences, sequences cut short
// and lone bytes, zero bytes among them.
inline std::string RandomMix(std::mt19937& random, std::size_t size, int longest) {
  std::string mix;
  while (mix.size() < size) {
    const std::string& sequence = Sequences()[random() % Sequences().size()];
    switch (random() % 4) {
      case 0:
        mix.append(random() % (longest + 1), static_cast<char>(0x20 + random() % 0x5F));
        break;
      case 1:
        mix += sequence;
        break;
      case 2:
        mix += sequence.substr(0, 1 + random() % (sequence.size() - 1));
        break;
      default:
        mix.push_back(static_cast<char>(LoneBytes()[random() % LoneBytes().size()]));
    }
  }
  return mix;
}

}  // namespace agreement
