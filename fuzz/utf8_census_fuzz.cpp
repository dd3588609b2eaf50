// The UTF-8 census against the standard decoder's reading, one sequence at a
// time: as many broken sequences (zero bytes among them) and multi-byte
// characters, the input whole and cut in two where its first byte says.

#include <cstdint>

#include "fuzz_support.h"
#include "utf8_census.h"
#include "utf8_standard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t broken = 0, multiByte = 0;
  for (std::size_t at = 0; at < size;) {
    if (data[at] < 0x80) {
      broken += data[at++] == 0 ? 1 : 0;
      continue;
    }
    at = utf8::DecodeSequence(
        data, at, size, [&](std::uint32_t) { ++multiByte; }, [&](const std::uint8_t*, std::size_t) { ++broken; });
  }
  Utf8Census whole;
  whole.Add(data, size);
  Require(whole.Broken() == broken && whole.MultiByte() == multiByte, "the census counts as the decoder reads");
  const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  Utf8Census halves;
  halves.Add(data, cut);
  halves.Add(data + cut, size - cut);
  Require(halves.Broken() == broken && halves.MultiByte() == multiByte, "the census counts the same however cut");
  return 0;
}
