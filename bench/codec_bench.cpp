// Throughput of the codecs on generated pages (the realistic one, and the same
// all in ASCII, in Cyrillic and in CJK): the byte-wise decoder on its own, with
// the manual pass's title hook, and as the manual pass runs it, straight to
// ANSI bytes, run by run and byte by byte; the platform decoder and the 8-bit
// encoder, and the fused transcoder that replaces both;
// the well-formedness check of a second press.

#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "ansi_code_page_posix.h"
#include "ansi_conversion.h"
#include "ansi_writer.h"
#include "page_generator.h"
#include "progress_title.h"
#include "shell/fake_toolkit.h"
#include "step_pacer.h"
#include "support/utf8_whole_decoding.h"
#include "utf8_standard.h"

namespace {

constexpr std::size_t kPageBytes = 8 << 20;

// The page of that kind (before any change of script), followed by the manual pass's zero padding.
const std::vector<std::uint8_t>& Page(const std::string& kind) {
  static std::map<std::string, std::vector<std::uint8_t>> pages;
  std::vector<std::uint8_t>& page = pages[kind];
  if (page.empty()) {
    const std::string text = PageOfKind(kind, kPageBytes);
    page.assign(text.begin(), text.end());
    page.resize(text.size() + 4, 0);
  }
  return page;
}

std::int32_t Length(const std::vector<std::uint8_t>& page) { return static_cast<std::int32_t>(page.size() - 4); }

void Report(benchmark::State& state, const std::vector<std::uint8_t>& page) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Length(page));
}

void ByteWiseDecoder(benchmark::State& state, const std::string& kind) {
  const auto& page = Page(kind);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeUtf8Bytes(page.data(), Length(page), [](std::int32_t, std::int32_t) {}));
  }
  Report(state, page);
}

void ByteWiseDecoderWithTitle(benchmark::State& state, const std::string& kind) {
  const auto& page = Page(kind);
  for (auto _ : state) {
    ProgressTitle title(u"index.html", Length(page));
    benchmark::DoNotOptimize(DecodeUtf8Bytes(page.data(), Length(page), [&](std::int32_t offset, std::int32_t) {
      benchmark::DoNotOptimize(title.At(offset).data());
    }));
  }
  Report(state, page);
}

// What the manual pass runs: the decoder, its pacer (on a clock that stands
// still), the sink; with runs of ASCII taken at once, or every byte a step.
void ManualDecoder(benchmark::State& state, const std::string& kind, bool runs) {
  const auto& page = Page(kind);
  FakeToolkit toolkit;
  for (auto _ : state) {
    StepPacer pacer(toolkit);
    AnsiSink sink(static_cast<std::size_t>(Length(page)));
    char16_t* next = sink.Start();
    auto onStep = [&](std::int32_t offset, std::int32_t length) {
      if (pacer.Due(offset, length)) benchmark::DoNotOptimize(offset);
    };
    auto put = [&](char16_t unit) { next = sink.Put(next, unit); };
    if (runs) {
      DecodeUtf8Runs(page.data(), Length(page), pacer, onStep, put,
                     [&](const std::uint8_t* bytes, std::int32_t end, std::int32_t most, StepsTaken& taken) {
                       next = sink.PutStretch(next, bytes, end, most, taken);
                     });
    } else {
      DecodeUtf8(page.data(), Length(page), onStep, put);
    }
    benchmark::DoNotOptimize(sink.Finish(next));
  }
  Report(state, page);
}

void SystemDecoder(benchmark::State& state, const std::string& kind) {
  const auto& page = Page(kind);
  for (auto _ : state) benchmark::DoNotOptimize(SystemUtf8ToText(page.data(), Length(page)));
  Report(state, page);
}

// What a second press of Go reads through of a page the program wrote before:
// all of it where it is well-formed, as these pages are.
void WellFormedCheck(benchmark::State& state, const std::string& kind) {
  const auto& page = Page(kind);
  for (auto _ : state) benchmark::DoNotOptimize(utf8::IsWellFormed(page.data(), Length(page)));
  Report(state, page);
}

void AnsiEncoder(benchmark::State& state, const std::string& kind) {
  const auto& page = Page(kind);
  const Text text = SystemUtf8ToText(page.data(), Length(page));
  for (auto _ : state) benchmark::DoNotOptimize(TextToAnsiBytes(text));
  Report(state, page);
}

void FusedTranscoder(benchmark::State& state, const std::string& kind, bool scalar) {
  const auto& page = Page(kind);
  std::string out(page.size(), '\0');
  const auto transcode = scalar ? TranscodeUtf8Scalar : TranscodeUtf8;
  for (auto _ : state) {
    benchmark::DoNotOptimize(transcode(page.data(), Length(page), out.data(), *AnsiCodePageTable()));
  }
  Report(state, page);
}

// What the library pass runs: the transcoder a piece at a time, written (here
// to nowhere) a few megabytes at a time.
void LibraryConversion(benchmark::State& state, const std::string& kind) {
  const auto& page = Page(kind);
  File nowhere(PlatformFileSystem());
  if (!nowhere.CreateOrTruncate(u"/dev/null")) return state.SkipWithError("no /dev/null");
  std::string gathered;
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteUtf8AsAnsi(nowhere, gathered, page.data(), Length(page), [] {}) &&
                             WriteGathered(nowhere, gathered, nullptr, true));
  }
  Report(state, page);
}

// Every benchmark on every kind of page.
const bool registered = [] {
  for (const std::string kind : {"western", "ascii", "cyrillic", "cjk"}) {
    benchmark::RegisterBenchmark(("ByteWiseDecoder/" + kind).c_str(), ByteWiseDecoder, kind);
    benchmark::RegisterBenchmark(("ByteWiseDecoderWithTitle/" + kind).c_str(), ByteWiseDecoderWithTitle, kind);
    benchmark::RegisterBenchmark(("ManualDecoder/" + kind).c_str(), ManualDecoder, kind, true);
    benchmark::RegisterBenchmark(("ManualDecoderByteByByte/" + kind).c_str(), ManualDecoder, kind, false);
    benchmark::RegisterBenchmark(("SystemDecoder/" + kind).c_str(), SystemDecoder, kind);
    benchmark::RegisterBenchmark(("WellFormedCheck/" + kind).c_str(), WellFormedCheck, kind);
    benchmark::RegisterBenchmark(("AnsiEncoder/" + kind).c_str(), AnsiEncoder, kind);
    benchmark::RegisterBenchmark(("FusedTranscoder/" + kind).c_str(), FusedTranscoder, kind, false);
    benchmark::RegisterBenchmark(("FusedTranscoderScalar/" + kind).c_str(), FusedTranscoder, kind, true);
    benchmark::RegisterBenchmark(("LibraryConversion/" + kind).c_str(), LibraryConversion, kind);
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  UseLocaleCodePage();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
