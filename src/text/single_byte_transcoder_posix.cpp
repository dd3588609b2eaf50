#include <cstring>

#include "character_reference.h"
#include "single_byte_transcoder.h"
#include "utf8_standard.h"
// The block copies are x86's; other processors take the scalar path.
#include "x86_vectors.h"

namespace {

// How a character above ASCII goes out: its byte, '?' where the table lacks it
// (each half of a pair on its own), or through references a reference there.
inline void PutCharacter(std::uint32_t cp, char*& out, const UnitToByte& table) {
  if (cp < 0x10000) {
    *out++ = table[cp];
  } else {
    *out++ = table[0xD800 + ((cp - 0x10000) >> 10)];
    *out++ = table[0xDC00 + ((cp - 0x10000) & 0x3FF)];
  }
}
inline void PutCharacter(std::uint32_t cp, char*& out, const UnitReferences& references) {
  out = cp < 0x10000 ? PutUnitOrReference(out, cp, references) : PutReference(out, cp);
}

// The byte of an ASCII unit.
inline char AsciiByte(std::uint8_t unit, const UnitToByte& table) { return table[unit]; }
inline char AsciiByte(std::uint8_t unit, const UnitReferences& references) { return references.table[unit]; }

// Decodes the non-ASCII sequence at `i` into the table's bytes.
template <typename Table>
inline std::size_t TranscodeSequence(const std::uint8_t* data, std::size_t i, std::size_t count, char*& out,
                                     const Table& table) {
  return utf8::DecodeSequence(
      data, i, count, [&](std::uint32_t cp) { PutCharacter(cp, out, table); },
      [&](const std::uint8_t*, std::size_t) { PutCharacter(0xFFFD, out, table); });
}

bool KeepsAscii(const UnitToByte& table) {
  for (unsigned unit = 0; unit < 0x80; ++unit) {
    if (table[unit] != static_cast<char>(unit)) return false;
  }
  return true;
}

// The loop every variant shares; `Block` copies the ASCII bytes at `i` a block at
// a time and returns how many it took. A whole block is stored even when only
// its start is ASCII: the output never runs ahead of the input, so the bytes
// past the run are overwritten by what follows and stay inside the buffer. A
// block is tried only where a run starts: in Cyrillic or CJK text one sequence
// mostly follows another. Always inlined into its variant, so that the variant's
// block is inlined too, with the variant's instruction set.
template <typename Table, typename Block>
__attribute__((always_inline)) inline char* Transcode(const std::uint8_t* data, std::size_t count, char* out,
                                                      const Table& table, Block&& block) {
  std::size_t i = 0;
  while (i < count) {
    if (data[i] < 0x80) {
      for (;;) {
        const std::size_t taken = block(data, i, count, out);
        i += taken;
        out += taken;
        if (taken == 0 || i >= count || data[i] >= 0x80) break;
      }
      while (i < count && data[i] < 0x80) *out++ = AsciiByte(data[i++], table);
      if (i >= count) break;
    }
    i = TranscodeSequence(data, i, count, out, table);
  }
  return out;
}

// Every byte goes by itself.
std::size_t NoBlock(const std::uint8_t*, std::size_t, std::size_t, char*) { return 0; }

template <typename Table>
using Transcoder = char* (*)(const std::uint8_t*, std::size_t, char*, const Table&);

#ifdef QUIMBLY_X86
std::size_t SseBlock(const std::uint8_t* data, std::size_t i, std::size_t count, char* out) {
  if (i + 16 > count) return 0;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
  return high == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(high));
}

__attribute__((target("avx2"))) std::size_t AvxBlock(const std::uint8_t* data, std::size_t i, std::size_t count,
                                                     char* out) {
  if (i + 32 > count) return SseBlock(data, i, count, out);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
  return high == 0 ? 32 : static_cast<std::size_t>(__builtin_ctz(high));
}

template <typename Table>
__attribute__((target("avx2"))) char* TranscodeAvx2(const std::uint8_t* data, std::size_t count, char* out,
                                                    const Table& table) {
  return Transcode(data, count, out, table, AvxBlock);
}

template <typename Table>
char* TranscodeSse2(const std::uint8_t* data, std::size_t count, char* out, const Table& table) {
  return Transcode(data, count, out, table, SseBlock);
}

// Chosen once, by what this processor has.
template <typename Table>
Transcoder<Table> FastestTranscoder() {
  static const Transcoder<Table> chosen = __builtin_cpu_supports("avx2") ? TranscodeAvx2<Table> : TranscodeSse2<Table>;
  return chosen;
}
#else
template <typename Table>
Transcoder<Table> FastestTranscoder() {
  return [](const std::uint8_t* data, std::size_t count, char* out, const Table& table) {
    return Transcode(data, count, out, table, NoBlock);
  };
}
#endif

}  // namespace

UnitReferences::UnitReferences(const UnitToByte& of) : table(of), bytes{}, count{} {
  for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
    char* const at = bytes[unit].data();
    if (table[unit] != '?' || unit == '?') {
      at[0] = table[unit];
      count[unit] = 1;
    } else {
      count[unit] = static_cast<std::uint8_t>(PutReference(at, unit) - at);  // "&#65535;" at most
    }
  }
}

char* TranscodeUtf8(const std::uint8_t* data, std::size_t count, char* out, const UnitToByte& table) {
  if (!KeepsAscii(table)) return TranscodeUtf8Scalar(data, count, out, table);
  return FastestTranscoder<UnitToByte>()(data, count, out, table);
}

// A table that changes ASCII has no byte for ASCII's '?' either: no such page has references.
char* TranscodeUtf8OrReferences(const std::uint8_t* data, std::size_t count, char* out,
                                const UnitReferences& references) {
  if (!KeepsAscii(references.table)) return TranscodeUtf8Scalar(data, count, out, references.table);
  return FastestTranscoder<UnitReferences>()(data, count, out, references);
}

char* TranscodeUtf8Scalar(const std::uint8_t* data, std::size_t count, char* out, const UnitToByte& table) {
  return Transcode(data, count, out, table, NoBlock);
}
