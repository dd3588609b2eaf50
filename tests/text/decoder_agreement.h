#pragma once
// Holds the manual pass's decoder, taking steps at once where the pacer lets
// it and its input in pieces, against the same decoder stepping byte by byte
// over the whole: the same units, the same ANSI bytes, and the pacer due (and
// reading its clock) at the same offsets. Shared by the test and the fuzz target.

#include <algorithm>
#include <cstdint>
#include <ostream>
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
  bool sinksAgree = true;  // a sink turning its units into bytes itself, and one through an encoder
  bool operator==(const Decoding&) const = default;
  friend void PrintTo(const Decoding& d, std::ostream* out) {
    *out << d.units.size() << " units, " << d.ansi.size() << " bytes, due at";
    for (const std::int32_t offset : d.due) *out << " " << offset;
    *out << "; clock read at";
    for (const auto& [offset, count] : d.clockReads) *out << " " << offset << " (" << count << ")";
    if (!d.sinksAgree) *out << "; the sinks disagree";
  }
};

// Keeps the units a sink hands over, and turns them into bytes as the sink
// would by itself.
class RecordingEncoder final : public UnitEncoder {
 public:
  void Units(std::string& bytes, TextView units) override {
    units_.append(units);
    AppendTextAsAnsi(bytes, units);
  }
  void Ascii(std::string& bytes, const std::uint8_t* ascii, std::size_t count) override {
    units_.append(ascii, ascii + count);
    bytes.append(reinterpret_cast<const char*>(ascii), count);
  }
  const Text& Kept() const { return units_; }

 private:
  Text units_;
};

// The pacer's side of a decoding: the hook as the manual pass's, due or not at
// each step it is called for; `clock`, when given, counts the pacer's readings
// of its clock.
template <typename Pacer>
auto PacedHook(Pacer& pacer, std::int32_t length, Decoding& decoding, const int* clock) {
  return [&pacer, length, &decoding, clock, reads = clock ? *clock : 0](std::int32_t offset, std::int32_t) mutable {
    if (pacer.Due(offset, length)) decoding.due.push_back(offset);
    if (clock && *clock != reads) decoding.clockReads.emplace_back(offset, reads = *clock);
  };
}

// The plain decoding to hold the manual pass's against: `input` whole, every
// step through the hook, each unit put by itself.
template <typename Pacer>
Decoding DecodeByteWise(const std::string& input, Pacer& pacer, const int* clock = nullptr) {
  std::vector<std::uint8_t> bytes(input.begin(), input.end());
  bytes.resize(input.size() + 4, 0);  // the pass's zero padding
  Decoding decoding;
  AnsiSink sink(input.size());
  char16_t* next = sink.Start();
  DecodeUtf8(bytes.data(), static_cast<std::int32_t>(input.size()),
             PacedHook(pacer, static_cast<std::int32_t>(input.size()), decoding, clock), [&](char16_t unit) {
               decoding.units += unit;
               next = sink.Put(next, unit);
             });
  decoding.ansi = sink.Finish(next);
  return decoding;
}

// Decodes `input` as the manual pass does: steps taken at once through the
// sink where the pacer lets them, the input coming in pieces that end at each
// of `cuts` (rising, each short of the end), each piece in a buffer of its own
// that ends where the piece does, and the last followed by the zero padding.
// Into two sinks at once, one plain and one whose encoder keeps the units.
template <typename Pacer>
Decoding DecodeAsThePassDoes(const std::string& input, Pacer& pacer, const std::vector<std::int32_t>& cuts = {},
                             const int* clock = nullptr) {
  const auto length = static_cast<std::int32_t>(input.size());
  Decoding decoding;
  RecordingEncoder recorder;
  AnsiSink plain(input.size()), recording(input.size(), &recorder);
  char16_t* nextPlain = plain.Start();
  char16_t* nextRecorded = recording.Start();
  auto onStep = PacedHook(pacer, length, decoding, clock);
  auto put = [&](char16_t unit) {
    nextPlain = plain.Put(nextPlain, unit);
    nextRecorded = recording.Put(nextRecorded, unit);
  };
  auto putStretch = [&](const std::uint8_t* bytes, std::int32_t end, std::int32_t most, StepsTaken& taken) {
    StepsTaken byPlain = taken;
    nextPlain = plain.PutStretch(nextPlain, bytes, end, most, byPlain);
    nextRecorded = recording.PutStretch(nextRecorded, bytes, end, most, taken);
    if (byPlain.bytes != taken.bytes || byPlain.steps != taken.steps) decoding.sinksAgree = false;
  };
  std::int32_t offset = 0;
  for (std::int32_t cut : cuts) {
    const std::vector<std::uint8_t> piece(input.begin() + offset, input.begin() + cut);
    offset = DecodeUtf8RunsFrom(piece.data(), offset, cut - 3, length, pacer, onStep, put, putStretch);
  }
  std::vector<std::uint8_t> last(input.begin() + offset, input.end());
  last.resize(last.size() + 4, 0);
  DecodeUtf8RunsFrom(last.data(), offset, length, length, pacer, onStep, put, putStretch);
  decoding.ansi = plain.Finish(nextPlain);
  if (recording.Finish(nextRecorded) != decoding.ansi) decoding.sinksAgree = false;
  decoding.units = recorder.Kept();
  return decoding;
}

// Up to `most` places to cut `size` bytes at, rising, drawn from `random`.
inline std::vector<std::int32_t> RandomCuts(std::mt19937& random, std::size_t size, int most) {
  std::vector<std::int32_t> cuts;
  if (size == 0) return cuts;
  for (int k = static_cast<int>(random() % (most + 1)); k > 0; --k) {
    cuts.push_back(static_cast<std::int32_t>(random() % size));
  }
  std::sort(cuts.begin(), cuts.end());
  return cuts;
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
