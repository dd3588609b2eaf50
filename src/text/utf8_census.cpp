#include "utf8_census.h"

#include <algorithm>
#include <cstring>

#include "utf8_standard.h"
#include "vector_instructions.h"

namespace {

// How the sequence at the start of `count` bytes reads: whole, broken (a
// maximal ill-formed subpart), or cut: every byte fits, but the bytes end first.
enum class Reading { Whole, Broken, Cut };

Reading ReadSequence(const std::uint8_t* data, std::size_t count, std::size_t& length) {
  const std::uint8_t lead = data[0];
  const auto needed = static_cast<std::size_t>(utf8::SequenceLength(lead));
  length = 1;
  if (needed == 0) return Reading::Broken;
  for (; length < needed; ++length) {
    if (length == count) return Reading::Cut;
    const std::uint8_t next = data[length];
    if (!(length == 1 ? utf8::SecondByteFits(lead, next) : (next & 0xC0) == 0x80)) return Reading::Broken;
  }
  return Reading::Whole;
}

// Whether the eight bytes at `data` all lie in 0x01-0x7F: neither high nor zero.
bool EightAreText(const std::uint8_t* data) {
  std::uint64_t word;
  std::memcpy(&word, data, sizeof word);
  return ((word | (word - 0x0101010101010101ull)) & 0x8080808080808080ull) == 0;
}

#ifdef QUIMBLY_X86
// The three tables of the check: the ways a pair of bytes can be wrong, each a
// bit, by the high and the low half of its first byte and the high half of its second.
struct PairTables {
  static constexpr char kTooShort = 1 << 0;                         // a lead, then no continuation
  static constexpr char kTooLong = 1 << 1;                          // ASCII, then a continuation
  static constexpr char kOverlong3 = 1 << 2;                        // E0 80-9F
  static constexpr char kTooLarge = 1 << 3;                         // F4 90-BF, F5-FF 90-BF
  static constexpr char kSurrogate = 1 << 4;                        // ED A0-BF
  static constexpr char kOverlong2 = 1 << 5;                        // C0-C1 and a continuation
  static constexpr char kTooLarge1000 = 1 << 6;                     // F5-FF 80-8F
  static constexpr char kOverlong4 = 1 << 6;                        // F0 80-8F
  static constexpr char kTwoConts = static_cast<char>(1 << 7);      // a continuation after a continuation
  static constexpr char kCarry = kTooShort | kTooLong | kTwoConts;  // whatever the first byte's low half
  static constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
  static constexpr char kContinuation = kTooLong | kOverlong2 | kTwoConts;
  static constexpr char firstHigh[16] = {kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTwoConts,
                                         kTwoConts,
                                         kTwoConts,
                                         kTwoConts,
                                         kTooShort | kOverlong2,
                                         kTooShort,
                                         kTooShort | kOverlong3 | kSurrogate,
                                         kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  static constexpr char firstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                        kCarry | kOverlong2,
                                        kCarry,
                                        kCarry,
                                        kCarry | kTooLarge,
                                        kLarge,
                                        kLarge,
                                        kLarge,
                                        kLarge,
                                        kLarge,
                                        kLarge,
                                        kLarge,
                                        kLarge,
                                        kLarge | kSurrogate,
                                        kLarge,
                                        kLarge};
  static constexpr char secondHigh[16] = {kTooShort,
                                          kTooShort,
                                          kTooShort,
                                          kTooShort,
                                          kTooShort,
                                          kTooShort,
                                          kTooShort,
                                          kTooShort,
                                          kContinuation | kOverlong3 | kTooLarge1000 | kOverlong4,
                                          kContinuation | kOverlong3 | kTooLarge,
                                          kContinuation | kSurrogate | kTooLarge,
                                          kContinuation | kSurrogate | kTooLarge,
                                          kTooShort,
                                          kTooShort,
                                          kTooShort,
                                          kTooShort};
};

__attribute__((target("ssse3"))) inline __m128i Table(const char (&entries)[16]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
}
__attribute__((target("avx2"))) inline __m256i TableTwice(const char (&entries)[16]) {
  return _mm256_broadcastsi128_si256(Table(entries));
}

// The pairs of bytes that end in `bytes` (the first of them in `previous` for
// its first byte) checked against the tables; a wrong one sets bits in `error`.
__attribute__((target("ssse3"))) inline void CheckSixteen(__m128i bytes, __m128i& previous, __m128i& error) {
  const auto table = Table;
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i first = _mm_alignr_epi8(bytes, previous, 15);
  const __m128i wrong = _mm_and_si128(
      _mm_and_si128(_mm_shuffle_epi8(table(PairTables::firstHigh), _mm_and_si128(_mm_srli_epi16(first, 4), nibble)),
                    _mm_shuffle_epi8(table(PairTables::firstLow), _mm_and_si128(first, nibble))),
      _mm_shuffle_epi8(table(PairTables::secondHigh), _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)));
  // A third byte after E0-EF, a fourth after F0-FF: there two continuations are right.
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(bytes, previous, 14), _mm_set1_epi8(0xE0 - 0x80));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(bytes, previous, 13), _mm_set1_epi8(0xF0 - 0x80));
  const __m128i called = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  error = _mm_or_si128(error, _mm_xor_si128(called, wrong));
  previous = bytes;
}

// The same over thirty-two bytes: each half's bytes before it come from the half before.
__attribute__((target("avx2"))) inline void CheckThirtyTwo(__m256i bytes, __m256i& previous, __m256i& error) {
  const auto table = TableTwice;
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i before = _mm256_permute2x128_si256(previous, bytes, 0x21);
  const __m256i first = _mm256_alignr_epi8(bytes, before, 15);
  const __m256i wrong = _mm256_and_si256(
      _mm256_and_si256(
          _mm256_shuffle_epi8(table(PairTables::firstHigh), _mm256_and_si256(_mm256_srli_epi16(first, 4), nibble)),
          _mm256_shuffle_epi8(table(PairTables::firstLow), _mm256_and_si256(first, nibble))),
      _mm256_shuffle_epi8(table(PairTables::secondHigh), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
  const __m256i third = _mm256_subs_epu8(_mm256_alignr_epi8(bytes, before, 14), _mm256_set1_epi8(0xE0 - 0x80));
  const __m256i fourth = _mm256_subs_epu8(_mm256_alignr_epi8(bytes, before, 13), _mm256_set1_epi8(0xF0 - 0x80));
  const __m256i called = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  error = _mm256_or_si256(error, _mm256_xor_si256(called, wrong));
  previous = bytes;
}

// Whether `count` bytes that start and end with whole sequences are well-formed,
// by the lookup method the published work on validating UTF-8 with vectors
// describes. `leads` and `zeros` count the bytes 0xC0 and up and the zero
// bytes: the multi-byte characters and the broken sequences of well-formed bytes.
// What is left over, followed by zeros that end any sequence still open, goes
// sixteen at a time.
__attribute__((target("ssse3,popcnt"))) bool WellFormedSsse3(const std::uint8_t* data, std::size_t count,
                                                             std::size_t at, std::uint64_t& leads,
                                                             std::uint64_t& zeros) {
  // From `at` on, the sixteen bytes before it checked already.
  __m128i previous = at >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at - 16)) : _mm_setzero_si128();
  __m128i error = _mm_setzero_si128();
  for (;; at += 16) {
    alignas(16) std::uint8_t rest[16] = {};
    const bool last = at + 16 > count;
    if (last) std::copy(data + at, data + count, rest);
    const __m128i bytes = last ? _mm_load_si128(reinterpret_cast<const __m128i*>(rest))
                               : _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    CheckSixteen(bytes, previous, error);
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (high != 0) {
      leads += static_cast<unsigned>(__builtin_popcount(
          high & static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-65))))));
    }
    const auto zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    zeros += static_cast<unsigned>(__builtin_popcount(last ? zero & ((1u << (count - at)) - 1) : zero));
    if (last) break;
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

__attribute__((target("avx2,popcnt"))) bool WellFormedAvx2(const std::uint8_t* data, std::size_t count,
                                                           std::uint64_t& leads, std::uint64_t& zeros) {
  __m256i previous = _mm256_setzero_si256();
  __m256i error = _mm256_setzero_si256();
  std::size_t at = 0;
  for (; at + 32 <= count; at += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    CheckThirtyTwo(bytes, previous, error);
    const auto high = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
    if (high != 0) {
      leads += static_cast<unsigned>(__builtin_popcount(
          high & static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(-65))))));
    }
    zeros += static_cast<unsigned>(__builtin_popcount(
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())))));
  }
  const bool whole = _mm256_testz_si256(error, error) != 0;
  return WellFormedSsse3(data, count, at, leads, zeros) && whole;
}
#endif

// Where the last sequence of `count` bytes starts when the end cuts it short; `count` when none is cut.
std::size_t WholeSequencesEnd(const std::uint8_t* data, std::size_t count) {
  for (std::size_t back = 1; back <= 3 && back <= count; ++back) {
    const std::uint8_t byte = data[count - back];
    if ((byte & 0xC0) == 0x80) continue;  // a continuation: its lead is further back
    const bool cut = byte >= 0xC0 && static_cast<std::size_t>(utf8::SequenceLength(byte)) > back;
    return cut ? count - back : count;
  }
  return count;
}

}  // namespace

std::size_t Utf8Census::Count(const std::uint8_t* data, std::size_t count) {
  std::size_t at = 0;
  while (at < count) {
    while (at + 8 <= count && EightAreText(data + at)) at += 8;
    if (at == count) break;
    const std::uint8_t byte = data[at];
    if (byte < 0x80) {
      broken_ += byte == 0 ? 1 : 0;
      ++at;
      continue;
    }
    std::size_t length;
    switch (ReadSequence(data + at, count - at, length)) {
      case Reading::Whole:
        ++multiByte_;
        break;
      case Reading::Broken:
        ++broken_;
        break;
      case Reading::Cut:
        return at;
    }
    at += length;
  }
  return count;
}

void Utf8Census::Add(const std::uint8_t* data, std::size_t count) {
  if (carried_ > 0) {
    // The sequence cut short, with the bytes that may finish it: it takes all
    // it had before, and at most kLongest - 1 more.
    const std::size_t more = std::min(count, kLongest - 1);
    std::copy_n(data, more, carry_ + carried_);
    std::size_t length;
    const Reading reading = ReadSequence(carry_, carried_ + more, length);
    if (reading == Reading::Cut) {  // still short: all of `data` went into it
      carried_ += more;
      return;
    }
    ++(reading == Reading::Whole ? multiByte_ : broken_);
    data += length - carried_;
    count -= length - carried_;
    carried_ = 0;
  }
#ifdef QUIMBLY_X86
  static const int vectors = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")    ? 32
                             : __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt") ? 16
                                                                                                   : 0;
  // Text is mostly well-formed: checked so, it needs no sequence looked at.
  const std::size_t whole = WholeSequencesEnd(data, count);
  std::uint64_t leads = 0, zeros = 0;
  const auto wellFormed = [&] {
    return vectors == 32 ? WellFormedAvx2(data, whole, leads, zeros) : WellFormedSsse3(data, whole, 0, leads, zeros);
  };
  if (vectors > 0 && whole > 0 && wellFormed()) {
    multiByte_ += leads;
    broken_ += zeros;
    data += whole;
    count -= whole;
  }
#endif
  const std::size_t counted = Count(data, count);
  carried_ = count - counted;
  std::copy_n(data + counted, carried_, carry_);
}
