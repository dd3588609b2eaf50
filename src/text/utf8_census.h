#pragma once
// Tells UTF-8 text from bytes that only pass for it: a page already in an
// 8-bit code page, a picture, UTF-16. Decoding any of those as UTF-8 would
// destroy it.

#include <cstddef>
#include <cstdint>

class Utf8Census {
 public:
  // Counts the next `count` bytes of the file; a piece may end anywhere, even
  // amid a sequence.
  void Add(const std::uint8_t* data, std::size_t count);

  // Whether all the bytes added read as UTF-8 text: they hold no more broken
  // sequences (each maximal ill-formed subpart, and each zero byte, which no
  // text holds but UTF-16 and binary files are full of) than well-formed
  // multi-byte characters. A page in an 8-bit code page has no well-formed
  // ones at all; a UTF-8 page with a stray byte among its accents still counts.
  bool IsUtf8Text() const { return Broken() <= multiByte_; }

  // The counts so far; a sequence the last piece cut short counts as broken,
  // as it is where the file ends there.
  std::uint64_t Broken() const { return broken_ + (carried_ > 0 ? 1 : 0); }
  std::uint64_t MultiByte() const { return multiByte_; }
  // How many of the last bytes added begin a sequence the end cut short,
  // which the next bytes may finish: Broken() counts it, not yet judged.
  std::size_t Pending() const { return carried_; }

 private:
  static constexpr std::size_t kLongest = 4;  // bytes of the longest sequence
  // Counts the sequences of the `count` bytes at `data`; returns how many bytes
  // they took: all but a last sequence that the end cut short.
  std::size_t Count(const std::uint8_t* data, std::size_t count);

  std::uint8_t carry_[2 * kLongest] = {};  // a sequence the last piece cut short
  std::size_t carried_ = 0;
  std::uint64_t broken_ = 0;
  std::uint64_t multiByte_ = 0;
};
