// Throughput of the codecs on a realistic page: the byte-wise decoder on its own,
// with the manual pass's title hook and straight to ANSI bytes; the platform
// decoder and the 8-bit encoder, and the fused transcoder that replaces both;
// the well-formedness check of a second press.

#include <benchmark/benchmark.h>

#include <vector>

#include "codepage.h"
#include "codepage_portable.h"
#include "page_generator.h"
#include "progress_title.h"
#include "step_pacer.h"
#include "utf8_decoder.h"
#include "utf8_standard.h"

namespace {

constexpr std::size_t kPageBytes = 8 << 20;

const std::vector<std::uint8_t>& Page() {
  static const std::vector<std::uint8_t> page = [] {
    const std::string text = GeneratePage(kPageBytes);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(text.size() + 4, 0);  // the manual pass's zero padding
    return bytes;
  }();
  return page;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPageBytes));
}

void ByteWiseDecoder(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeUtf8Bytes(Page().data(), kPageBytes, [](std::int32_t, std::int32_t) {}));
  }
  Report(state);
}
BENCHMARK(ByteWiseDecoder);

void ByteWiseDecoderWithTitle(benchmark::State& state) {
  for (auto _ : state) {
    ProgressTitle title(u"index.html", kPageBytes);
    benchmark::DoNotOptimize(DecodeUtf8Bytes(Page().data(), kPageBytes, [&](std::int32_t offset, std::int32_t) {
      benchmark::DoNotOptimize(title.At(offset).data());
    }));
  }
  Report(state);
}
BENCHMARK(ByteWiseDecoderWithTitle);

void SystemDecoder(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SystemUtf8ToText(Page().data(), kPageBytes));
  Report(state);
}
BENCHMARK(SystemDecoder);

// What a second press of Go reads through of a page the program wrote before:
// all of it where it is well-formed, as this page is.
void WellFormedCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(utf8::IsWellFormed(Page().data(), kPageBytes));
  Report(state);
}
BENCHMARK(WellFormedCheck);

void AnsiEncoder(benchmark::State& state) {
  const Text text = SystemUtf8ToText(Page().data(), kPageBytes);
  for (auto _ : state) benchmark::DoNotOptimize(TextToAnsiBytes(text));
  Report(state);
}
BENCHMARK(AnsiEncoder);

// What the manual pass runs: the decoder, its step hook's countdown, the sink.
void ByteWiseDecoderToAnsi(benchmark::State& state) {
  for (auto _ : state) {
    AnsiSink sink(kPageBytes);
    char16_t* next = sink.Start();
    int countdown = StepPacer::kStepsPerClockRead;
    DecodeUtf8(
        Page().data(), kPageBytes,
        [&](std::int32_t offset, std::int32_t length) {
          if (--countdown > 0 && offset < length) return;
          countdown = StepPacer::kStepsPerClockRead;
          benchmark::DoNotOptimize(offset);
        },
        [&](char16_t unit) { next = sink.Put(next, unit); });
    benchmark::DoNotOptimize(sink.Finish(next));
  }
  Report(state);
}
BENCHMARK(ByteWiseDecoderToAnsi);

void FusedTranscoder(benchmark::State& state) {
  std::string out(kPageBytes, '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(TranscodeUtf8(Page().data(), kPageBytes, out.data(), *AnsiCodePageTable()));
  Report(state);
}
BENCHMARK(FusedTranscoder);

void FusedTranscoderScalar(benchmark::State& state) {
  std::string out(kPageBytes, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(TranscodeUtf8Scalar(Page().data(), kPageBytes, out.data(), *AnsiCodePageTable()));
  }
  Report(state);
}
BENCHMARK(FusedTranscoderScalar);

// What the library pass runs: the transcoder a piece at a time, written (here
// to nowhere) a few megabytes at a time.
void LibraryConversion(benchmark::State& state) {
  File nowhere;
  if (!nowhere.CreateOrTruncate(u"/dev/null")) return state.SkipWithError("no /dev/null");
  for (auto _ : state) benchmark::DoNotOptimize(WriteUtf8AsAnsi(nowhere, Page().data(), kPageBytes, [] {}));
  Report(state);
}
BENCHMARK(LibraryConversion);

}  // namespace

BENCHMARK_MAIN();
