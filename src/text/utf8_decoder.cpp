#include "utf8_decoder.h"

#include <climits>

#include "x86_vectors.h"

namespace {

// Where a stretch stands: the next step's byte, the steps taken, the next unit's place.
struct Cursor {
  std::int32_t at;
  std::int32_t steps;
  char16_t* out;
};

// Takes one step with room for the longest sequence, as DecodeStep does, or
// the run of ASCII there, of at most `room` bytes, as its steps. False, `run`
// then its length, where the run is `directRun` bytes or more.
inline bool TakeStep(const std::uint8_t* data, std::int32_t room, std::int32_t directRun, Cursor& c,
                     std::int32_t& run) {
  const std::uint8_t* const p = data + c.at;
  const std::uint32_t lead = p[0];
  if (IsAsciiRunByte(p[0])) {
    run = AsciiRun(p, room);
    if (run >= directRun) return false;
    for (std::int32_t k = 0; k < run; ++k) c.out[k] = p[k];
    c.out += run;
    c.at += run;
    c.steps += run;
    return true;
  }
  std::uint32_t unit = 0;  // of a zero byte, or of one that starts no sequence
  std::int32_t taken = 1;
  if (lead - 0xC2 < 0x1E) {
    unit = ((lead & 0x1F) << 6) | (p[1] & 0x3F);
    taken = 2;
  } else if (lead - 0xE0 < 0x10) {
    unit = ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    taken = 3;
  } else if (lead - 0xF0 < 5) {  // the low 16 bits only
    unit = ((p[1] & 0x0F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    taken = 4;
  }
  *c.out = static_cast<char16_t>(unit);
  c.out += unit != 0;  // a zero unit never enters the text
  c.at += taken;
  ++c.steps;
  return true;
}

// The loop every variant shares. `block(data, c)` takes the kBytes bytes from
// c.at on at once where it can and returns 0, or else how many bytes from c.at
// on must go a step at a time first. A block is tried where it has room for
// all its steps and their units. Always inlined into its variant, so that the
// block is inlined too, with the variant's instruction set.
template <typename Block>
__attribute__((always_inline)) inline StretchEnd Decode(const std::uint8_t* data, std::int32_t end, std::int32_t most,
                                                        char16_t* out, std::int32_t directRun, Block&& block) {
  Cursor c{0, 0, out};
  std::int32_t alone = 0;  // the steps that start before this go one at a time
  while (c.steps < most && c.at < end) {
    // No more steps than that start in this many bytes, nor more than are left.
    const std::int32_t room = std::min(end - c.at, most - c.steps);
    if (c.at >= alone && room >= block.kBytes) {
      const std::int32_t before = block(data, c);
      if (before == 0) continue;
      alone = c.at + before;
    }
    std::int32_t run = 0;
    if (!TakeStep(data, room, directRun, c, run)) return {{c.at, c.steps}, c.out, run};
  }
  return {{c.at, c.steps}, c.out, 0};
}

// Every step goes by itself.
struct NoBlock {
  static constexpr std::int32_t kBytes = INT32_MAX;
  std::int32_t operator()(const std::uint8_t*, Cursor&) const { return 1; }
};

StretchEnd DecodeScalar(const std::uint8_t* data, std::int32_t end, std::int32_t most, char16_t* out,
                        std::int32_t directRun) {
  return Decode(data, end, most, out, directRun, NoBlock{});
}

#ifdef QUIMBLY_X86
// For every choice of the eight 16-bit lanes to keep, the byte shuffle that
// moves the lanes kept to the front, in order, and how many they are.
struct LaneCompaction {
  alignas(16) std::uint8_t shuffle[256][16];
  std::uint8_t count[256];

  constexpr LaneCompaction() : shuffle{}, count{} {
    for (unsigned keep = 0; keep < 256; ++keep) {
      unsigned kept = 0;
      for (unsigned lane = 0; lane < 8; ++lane) {
        if ((keep >> lane & 1) == 0) continue;
        shuffle[keep][2 * kept] = static_cast<std::uint8_t>(2 * lane);
        shuffle[keep][2 * kept + 1] = static_cast<std::uint8_t>(2 * lane + 1);
        ++kept;
      }
      for (unsigned k = 2 * kept; k < 16; ++k) shuffle[keep][k] = 0x80;  // a zero lane
      count[keep] = static_cast<std::uint8_t>(kept);
    }
  }
};
constexpr LaneCompaction kCompaction;

// Sixteen bytes that start with a step and hold only ASCII, leads of two or
// three bytes, and the continuation bytes those leads take (the last leads'
// may lie past the sixteen): each lane decoded as if a sequence started there,
// then the lanes of continuation bytes and of zero units left out.
struct Ssse3Block {
  static constexpr std::int32_t kBytes = 16;

  __attribute__((target("ssse3"))) static unsigned Mask(__m128i lanes) {
    return static_cast<unsigned>(_mm_movemask_epi8(lanes));
  }
  // The lanes of signed bytes above `below` and below `above`.
  __attribute__((target("ssse3"))) static __m128i Between(__m128i bytes, char below, char above) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(below)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(above)));
  }

  // The units of eight lanes of bytes, with the bytes after them and where
  // the leads of two and three bytes are.
  __attribute__((target("ssse3"))) static __m128i Units(__m128i first, __m128i second, __m128i third, __m128i two,
                                                        __m128i three) {
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i unit2 =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(first, _mm_set1_epi16(0x1F)), 6), _mm_and_si128(second, low6));
    // A lead of three has its fifth bit clear: its unit is the two-byte one's, six bits on.
    const __m128i unit3 = _mm_or_si128(_mm_slli_epi16(unit2, 6), _mm_and_si128(third, low6));
    const __m128i oneOrTwo = _mm_or_si128(_mm_and_si128(two, unit2), _mm_andnot_si128(two, first));
    return _mm_or_si128(_mm_and_si128(three, unit3), _mm_andnot_si128(three, oneOrTwo));
  }

  // The lanes of `units` that `keep` marks, to `out`; eight units are stored.
  __attribute__((target("ssse3"))) static char16_t* Put(__m128i units, unsigned keep, char16_t* out) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompaction.shuffle[keep]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(units, shuffle));
    return out + kCompaction.count[keep];
  }

  __attribute__((target("ssse3"))) std::int32_t operator()(const std::uint8_t* data, Cursor& c) const {
    const std::uint8_t* const p = data + c.at;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned a = Mask(_mm_cmpgt_epi8(bytes, _mm_setzero_si128()));
    if (a == 0xFFFF) return 1;  // a run of ASCII, which goes whole as a step
    // As signed bytes: continuations -128 to -65, leads of two -62 to -33, of three -32 to -17.
    const __m128i two = Between(bytes, -63, -32), three = Between(bytes, -33, -16);
    const unsigned continuation = Mask(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64)));
    const unsigned leads2 = Mask(two), leads3 = Mask(three);
    const unsigned known = a | continuation | leads2 | leads3;
    if (known != 0xFFFF) return __builtin_ctz(~known) + 1;  // a byte no block takes
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    // The bytes the leads take after them must be the continuations, for these
    // to tell where the steps start; those past the sixteen are taken as they are.
    const unsigned taken = (leads2 << 1) | (leads3 << 1) | (leads3 << 2);
    const unsigned wrong = (taken ^ continuation) & 0xFFFF;
    if (wrong != 0) return __builtin_ctz(wrong) + 1;

    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        Units(_mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi8(second, zero), _mm_unpacklo_epi8(third, zero),
              _mm_unpacklo_epi8(two, two), _mm_unpacklo_epi8(three, three));
    const __m128i high =
        Units(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(second, zero), _mm_unpackhi_epi8(third, zero),
              _mm_unpackhi_epi8(two, two), _mm_unpackhi_epi8(three, three));
    const unsigned zeros =
        Mask(_mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero)));  // E0 80 80 gives one
    const unsigned starts = a | leads2 | leads3;
    const unsigned keep = starts & ~zeros;
    c.out = Put(high, keep >> 8, Put(low, keep & 0xFF, c.out));
    c.steps += kCompaction.count[starts & 0xFF] + kCompaction.count[starts >> 8];
    c.at += 16 + static_cast<std::int32_t>(taken >> 16 == 0 ? 0 : (taken >> 17) + 1);
    return 0;
  }
};

// The same over thirty-two bytes; each group of eight units is put as there.
struct Avx2Block {
  static constexpr std::int32_t kBytes = 32;

  __attribute__((target("avx2"))) static std::uint32_t Mask(__m256i lanes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
  }
  __attribute__((target("avx2"))) static __m256i Between(__m256i bytes, char below, char above) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(below)),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(above), bytes));
  }
  __attribute__((target("avx2"))) static __m256i Units(__m256i first, __m256i second, __m256i third, __m256i two,
                                                       __m256i three) {
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    const __m256i unit2 = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(first, _mm256_set1_epi16(0x1F)), 6),
                                          _mm256_and_si256(second, low6));
    const __m256i unit3 = _mm256_or_si256(_mm256_slli_epi16(unit2, 6), _mm256_and_si256(third, low6));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(first, unit2, two), unit3, three);
  }

  __attribute__((target("avx2"))) std::int32_t operator()(const std::uint8_t* data, Cursor& c) const {
    const std::uint8_t* const p = data + c.at;
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const std::uint32_t a = Mask(_mm256_cmpgt_epi8(bytes, _mm256_setzero_si256()));
    if (a == 0xFFFFFFFF) return 1;
    const __m256i two = Between(bytes, -63, -32), three = Between(bytes, -33, -16);
    const std::uint32_t continuation = Mask(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), bytes));
    const std::uint32_t leads2 = Mask(two), leads3 = Mask(three);
    const std::uint32_t known = a | continuation | leads2 | leads3;
    if (known != 0xFFFFFFFF) return __builtin_ctz(~known) + 1;
    const std::uint64_t taken =
        (std::uint64_t{leads2} << 1) | (std::uint64_t{leads3} << 1) | (std::uint64_t{leads3} << 2);
    const auto wrong = static_cast<std::uint32_t>(taken ^ continuation);
    if (wrong != 0) return __builtin_ctz(wrong) + 1;
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));

    // Within each half of sixteen: the units of its first eight bytes, then of its last eight.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low =
        Units(_mm256_unpacklo_epi8(bytes, zero), _mm256_unpacklo_epi8(second, zero), _mm256_unpacklo_epi8(third, zero),
              _mm256_unpacklo_epi8(two, two), _mm256_unpacklo_epi8(three, three));
    const __m256i high =
        Units(_mm256_unpackhi_epi8(bytes, zero), _mm256_unpackhi_epi8(second, zero), _mm256_unpackhi_epi8(third, zero),
              _mm256_unpackhi_epi8(two, two), _mm256_unpackhi_epi8(three, three));
    const std::uint32_t zeros = Mask(_mm256_packs_epi16(_mm256_cmpeq_epi16(low, zero), _mm256_cmpeq_epi16(high, zero)));
    const std::uint32_t starts = a | leads2 | leads3;
    const std::uint32_t keep = starts & ~zeros;
    char16_t* out = c.out;
    out = Ssse3Block::Put(_mm256_castsi256_si128(low), keep & 0xFF, out);
    out = Ssse3Block::Put(_mm256_castsi256_si128(high), keep >> 8 & 0xFF, out);
    out = Ssse3Block::Put(_mm256_extracti128_si256(low, 1), keep >> 16 & 0xFF, out);
    c.out = Ssse3Block::Put(_mm256_extracti128_si256(high, 1), keep >> 24, out);
    c.steps += kCompaction.count[starts & 0xFF] + kCompaction.count[starts >> 8 & 0xFF] +
               kCompaction.count[starts >> 16 & 0xFF] + kCompaction.count[starts >> 24];
    c.at += 32 + static_cast<std::int32_t>(taken >> 32 == 0 ? 0 : (taken >> 33) + 1);
    return 0;
  }
};

__attribute__((target("avx2"))) StretchEnd DecodeAvx2(const std::uint8_t* data, std::int32_t end, std::int32_t most,
                                                      char16_t* out, std::int32_t directRun) {
  return Decode(data, end, most, out, directRun, Avx2Block{});
}

__attribute__((target("ssse3"))) StretchEnd DecodeSsse3(const std::uint8_t* data, std::int32_t end, std::int32_t most,
                                                        char16_t* out, std::int32_t directRun) {
  return Decode(data, end, most, out, directRun, Ssse3Block{});
}

// Chosen once, by what this processor has.
StretchDecoder FastestStretchDecoder() {
  static const StretchDecoder chosen = __builtin_cpu_supports("avx2")    ? DecodeAvx2
                                       : __builtin_cpu_supports("ssse3") ? DecodeSsse3
                                                                         : DecodeScalar;
  return chosen;
}
#else
StretchDecoder FastestStretchDecoder() { return DecodeScalar; }
#endif

}  // namespace

StretchEnd DecodeStretch(const std::uint8_t* data, std::int32_t end, std::int32_t most, char16_t* out,
                         std::int32_t directRun) {
  return FastestStretchDecoder()(data, end, most, out, directRun);
}

std::vector<StretchDecoder> StretchDecoders() {
  std::vector<StretchDecoder> decoders{DecodeScalar};
#ifdef QUIMBLY_X86
  if (__builtin_cpu_supports("ssse3")) decoders.push_back(DecodeSsse3);
  if (__builtin_cpu_supports("avx2")) decoders.push_back(DecodeAvx2);
#endif
  return decoders;
}
