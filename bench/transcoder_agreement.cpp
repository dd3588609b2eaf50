// The fused transcoder against the standard decoder and the ANSI table, over
// every string of up to three bytes, every five-byte string of the bytes
// decoders decide on, and a million random mixes. Exits 1 at the first difference.
#include "transcoder_agreement.h"

#include <chrono>
#include <cstdio>

#include "codepage_portable.h"

namespace {

long long checked = 0;

void Check(const std::string& input) {
  ++checked;
  if (agreement::Transcoded(input, *AnsiCodePageTable()) == agreement::Reference(input, *AnsiCodePageTable())) return;
  std::fprintf(stderr, "differs on:");
  for (const unsigned char byte : input) std::fprintf(stderr, " %02X", byte);
  std::fprintf(stderr, "\n");
  std::exit(1);
}

}  // namespace

int main() {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> everyByte(256);
  for (int b = 0; b < 256; ++b) everyByte[b] = static_cast<std::uint8_t>(b);
  for (int length = 1; length <= 3; ++length) agreement::ForEveryString(everyByte, length, Check);
  agreement::ForEveryString(agreement::TellingBytes(), 5, Check);
  std::mt19937 random(7);
  for (int i = 0; i < 1000000; ++i) Check(agreement::RandomMix(random, random() % 300));
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("%lld inputs, all byte-identical (%.1f s)\n", checked, seconds.count());
  return 0;
}
