#pragma once
// The manual pass's window title, name:offset/length, kept in one buffer. The
// pass asks for it whenever its pacer lets a title through, so it must cost next
// to nothing: the offset's digits are counted up in place and nothing is
// allocated or formatted.

#include <cstdint>

#include "text.h"

class ProgressTitle {
 public:
  // `name` is the file part of the path; the title starts at offset 0.
  ProgressTitle(TextView name, std::int32_t length);

  // The title for `offset`; offsets only grow, mostly in the last digits.
  const Text& At(std::int32_t offset) {
    const std::size_t last = title_.size() - suffix_.size() - 1;
    const int digit = title_[last] - u'0' + (offset - offset_);
    if (offset >= offset_ && digit < 10) {  // the usual step: the last digit alone changes
      title_[last] = static_cast<char16_t>(u'0' + digit);
      offset_ = offset;
      return title_;
    }
    return Carry(offset);
  }

 private:
  const Text& Carry(std::int32_t offset);
  void Rewrite(std::int32_t offset);

  Text title_;
  Text suffix_;                  // "/length"
  std::size_t digitsStart_ = 0;  // where the offset's digits begin
  std::int32_t offset_ = 0;      // the offset the title shows
};
