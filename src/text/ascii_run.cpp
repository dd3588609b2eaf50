#include "ascii_run.h"

#include "vector_instructions.h"

namespace {

std::int32_t ScalarRun(const std::uint8_t* data, std::int32_t most) {
  std::int32_t n = 0;
  while (n < most && IsAsciiRunByte(data[n])) ++n;
  return n;
}

#ifdef QUIMBLY_X86
// As signed bytes, 0x01-0x7F are exactly those above zero.
__attribute__((target("sse2"))) std::int32_t Sse2Run(const std::uint8_t* data, std::int32_t most) {
  std::int32_t n = 0;
  for (; n + 16 <= most; n += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + n));
    const unsigned in = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_setzero_si128())));
    if (in != 0xFFFF) return n + __builtin_ctz(~in);
  }
  return n + ScalarRun(data + n, most - n);
}

__attribute__((target("avx2"))) std::int32_t Avx2Run(const std::uint8_t* data, std::int32_t most) {
  std::int32_t n = 0;
  for (; n + 32 <= most; n += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + n));
    const unsigned in = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(bytes, _mm256_setzero_si256())));
    if (in != 0xFFFFFFFFu) return n + __builtin_ctz(~in);
  }
  return n + Sse2Run(data + n, most - n);
}

// Chosen once, by what this processor has.
AsciiRunFinder FastestRunFinder() {
  static const AsciiRunFinder chosen = __builtin_cpu_supports("avx2")   ? Avx2Run
                                       : __builtin_cpu_supports("sse2") ? Sse2Run
                                                                        : ScalarRun;
  return chosen;
}
#else
AsciiRunFinder FastestRunFinder() { return ScalarRun; }
#endif

}  // namespace

std::int32_t AsciiRunLength(const std::uint8_t* data, std::int32_t most) { return FastestRunFinder()(data, most); }

std::vector<AsciiRunFinder> AsciiRunFinders() {
  std::vector<AsciiRunFinder> finders{ScalarRun};
#ifdef QUIMBLY_X86
  if (__builtin_cpu_supports("sse2")) finders.push_back(Sse2Run);
  if (__builtin_cpu_supports("avx2")) finders.push_back(Avx2Run);
#endif
  return finders;
}

bool AllAscii(const std::uint8_t* data, std::size_t count) {
  std::size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + at, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) return false;
  }
  for (; at < count; ++at) {
    if (data[at] >= 0x80) return false;
  }
  return true;
}

bool AllAscii(const char16_t* data, std::size_t count) {
  for (std::size_t at = 0; at < count; ++at) {
    if (data[at] >= 0x80) return false;
  }
  return true;
}
