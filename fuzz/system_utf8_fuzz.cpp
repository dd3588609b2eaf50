// The platform's UTF-8 decoding against a reference that knows nothing of byte
// ranges: it learns which byte strings begin a valid sequence by encoding every
// scalar value once, and takes a sequence as valid when it encodes back to itself.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ansi_conversion.h"
#include "fuzz_support.h"

namespace {

constexpr std::uint32_t kLastScalar = 0x10FFFF;

bool IsScalar(std::uint32_t cp) { return cp <= kLastScalar && !IsHighSurrogate(cp) && !IsLowSurrogate(cp); }

// Every string of one, two or three bytes that some scalar value's encoding starts with.
class Prefixes {
 public:
  static constexpr std::size_t kLongest = 3;

  Prefixes() {
    for (std::size_t k = 0; k < known_.size(); ++k) known_[k].resize(std::size_t{1} << (8 * (k + 1)));
    for (std::uint32_t cp = 0; cp <= kLastScalar; ++cp) {
      if (!IsScalar(cp)) continue;
      std::string bytes;
      AppendUtf8Of(bytes, cp);
      for (std::size_t k = 1; k <= bytes.size() && k <= known_.size(); ++k) {
        known_[k - 1][Key(reinterpret_cast<const std::uint8_t*>(bytes.data()), k)] = true;
      }
    }
  }
  bool Has(const std::uint8_t* bytes, std::size_t count) const { return known_[count - 1][Key(bytes, count)]; }

 private:
  static std::size_t Key(const std::uint8_t* bytes, std::size_t count) {
    std::size_t key = 0;
    for (std::size_t k = 0; k < count; ++k) key = key * 256 + bytes[k];
    return key;
  }
  std::array<std::vector<bool>, kLongest> known_;
};

// The scalar value of `count` bytes when they are exactly its encoding.
bool DecodesTo(const std::uint8_t* bytes, std::size_t count, std::uint32_t& cp) {
  cp = count == 1 ? bytes[0] : bytes[0] & (0xFF >> (count + 1));
  for (std::size_t k = 1; k < count; ++k) cp = cp * 64 + bytes[k] % 64;
  std::string encoding;
  if (IsScalar(cp)) AppendUtf8Of(encoding, cp);
  return encoding == std::string(reinterpret_cast<const char*>(bytes), count);
}

void AppendUtf16(Text& text, std::uint32_t cp) {
  if (cp < 0x10000) {
    text.push_back(static_cast<char16_t>(cp));
    return;
  }
  text.push_back(static_cast<char16_t>(0xD800 + (cp - 0x10000) / 0x400));
  text.push_back(static_cast<char16_t>(0xDC00 + (cp - 0x10000) % 0x400));
}

// The length of the valid sequence at `bytes` (0 when none starts there) and its value.
std::size_t ValidSequence(const std::uint8_t* bytes, std::size_t left, std::uint32_t& cp) {
  for (std::size_t length = 1; length <= 4 && length <= left; ++length) {
    if (DecodesTo(bytes, length, cp)) return length;
  }
  return 0;
}

// The longest stretch at `bytes` that begins some valid sequence, at least one byte.
std::size_t InvalidSubpart(const Prefixes& prefixes, const std::uint8_t* bytes, std::size_t left) {
  std::size_t length = 1;
  while (length < Prefixes::kLongest && length < left && prefixes.Has(bytes, length + 1)) ++length;
  return length;
}

struct Reference {
  Text text;
  std::size_t invalidSubparts = 0;
};

// At each offset either a valid sequence or one replacement character for an invalid subpart.
Reference Decode(const Prefixes& prefixes, const std::uint8_t* data, std::size_t size) {
  Reference reference;
  for (std::size_t i = 0; i < size;) {
    std::uint32_t cp = 0;
    if (const std::size_t length = ValidSequence(data + i, size - i, cp); length > 0) {
      AppendUtf16(reference.text, cp);
      i += length;
    } else {
      reference.text.push_back(u'\uFFFD');
      ++reference.invalidSubparts;
      i += InvalidSubpart(prefixes, data + i, size - i);
    }
  }
  return reference;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Prefixes prefixes;
  const Text text = SystemUtf8ToText(data, static_cast<std::int64_t>(size));
  const Reference reference = Decode(prefixes, data, size);
  Require(text.size() <= size, "no more units than bytes");
  Require(text == reference.text, "text as the reference decodes it");
  if (reference.invalidSubparts == 0) {
    Require(Utf8Of(text) == std::string(reinterpret_cast<const char*>(data), size), "valid UTF-8 round-trips");
  }
  return 0;
}
