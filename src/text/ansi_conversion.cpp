#include "ansi_conversion.h"

#include <algorithm>
#include <climits>

#include "character_reference.h"

namespace {

// How many bytes a decoder may take for a sequence that starts with `byte`,
// judged by its high bits alone, as the loosest decoder would.
int LongestSequenceFrom(std::uint8_t byte) {
  if (byte < 0xC0) return 1;  // ASCII, or a continuation byte that starts nothing
  if (byte < 0xE0) return 2;
  if (byte < 0xF0) return 3;
  return 4;
}

}  // namespace

// A piece may end at `end` when no decoder can read the bytes before it
// differently from the whole. A decoder may well treat a sequence cut off by the
// end of its input differently from one cut off by another byte, and swallow
// what follows its lead (E9 74 cut after the E9 would lose its 't'). So no byte
// among the last three may start a sequence that would reach past the end;
// anything that started earlier ends before it, as no sequence is longer than four.
bool IsSafeEnd(const std::uint8_t* data, std::int64_t end) {
  for (std::int64_t at = std::max<std::int64_t>(end - 3, 0); at < end; ++at) {
    if (at + LongestSequenceFrom(data[at]) > end) return false;
  }
  return true;
}

// Whether the ANSI code page gives every byte 0x01-0x7F, read as a unit, back as it is.
bool AnsiKeepsAscii() {
  static const bool keeps = [] {
    Text units;
    std::string bytes;
    for (char16_t unit = 1; unit < 0x80; ++unit) {
      units += unit;
      bytes += static_cast<char>(unit);
    }
    return TextToAnsiBytes(units) == bytes;
  }();
  return keeps;
}

void AppendReferenceAt(std::string& bytes, TextView text, std::size_t& at, bool pairs) {
  char reference[10];
  bytes.append(reference, static_cast<std::size_t>(PutReference(reference, CharacterAt(text, at, pairs)) - reference));
}

void AppendTextInRunsOrReferences(std::string& bytes, TextView text, bool pairs) {
  std::size_t start = 0;  // of the units the code page holds, not yet converted
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] < 0x80 || AnsiHas(text[at])) continue;
    AppendTextAsAnsiExactly(bytes, text.substr(start, at - start));
    AppendReferenceAt(bytes, text, at, pairs);
    start = at + 1;
  }
  AppendTextAsAnsiExactly(bytes, text.substr(start));
}

std::string TextToAnsiBytes(TextView text) {
  std::string bytes;
  AppendTextAsAnsi(bytes, text);
  return bytes;
}

AnsiSink::AnsiSink(std::size_t expected, UnitEncoder* encoder)
    : keepsAscii_(AnsiKeepsAscii()), encoder_(encoder), units_(new char16_t[kUnits]), end_(units_.get() + kUnits) {
  bytes_.reserve(expected);
}

char16_t* AnsiSink::PutLongAscii(char16_t* at, const std::uint8_t* ascii, std::size_t count) {
  // What is pending ends with a unit that no unit after it changes: the run's is ASCII.
  if (at != units_.get()) Flush(at, true);
  if (encoder_) {
    encoder_->Ascii(bytes_, ascii, count);
  } else {
    bytes_.append(reinterpret_cast<const char*>(ascii), count);
  }
  return units_.get();
}

char16_t* AnsiSink::PutStretch(char16_t* at, const std::uint8_t* data, std::int32_t end, std::int32_t most,
                               StepsTaken& taken) {
  // Where the code page changes ASCII, every run joins the units.
  const std::int32_t directRun = keepsAscii_ ? kDirectRun : INT32_MAX;
  while (taken.steps < most && taken.bytes < end) {
    const auto room = static_cast<std::int32_t>(end_ - at);
    const StretchEnd stretch =
        DecodeStretch(data + taken.bytes, end - taken.bytes, std::min(most - taken.steps, room), at, directRun);
    at = stretch.out;
    taken.bytes += stretch.taken.bytes;
    taken.steps += stretch.taken.steps;
    if (stretch.run > 0) {
      at = PutLongAscii(at, data + taken.bytes, static_cast<std::size_t>(stretch.run));
      taken.bytes += stretch.run;
      taken.steps += stretch.run;
    } else if (at == end_) {
      at = Flush(at, false);
    }
  }
  return at;
}

char16_t* AnsiSink::Flush(char16_t* at, bool last) {
  char16_t* const start = units_.get();
  char16_t* done = at;
  // A surrogate pair split across blocks would convert as two lone halves.
  if (!last && done > start && IsHighSurrogate(done[-1])) --done;
  const TextView units(start, static_cast<std::size_t>(done - start));
  if (encoder_) {
    encoder_->Units(bytes_, units);
  } else {
    AppendTextAsAnsi(bytes_, units);
  }
  return std::copy(done, at, start);
}
