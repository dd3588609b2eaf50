#include "progress_title.h"

namespace {

void AppendDecimal(Text& text, std::int64_t value) {
  char16_t digits[20];
  int count = 0;
  std::int64_t rest = value < 0 ? -value : value;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) text.push_back(u'-');
  while (count > 0) text.push_back(digits[--count]);
}

}  // namespace

ProgressTitle::ProgressTitle(TextView name, std::int32_t length) : title_(name) {
  title_.push_back(u':');
  digitsStart_ = title_.size();
  suffix_.push_back(u'/');
  AppendDecimal(suffix_, length);
  title_.reserve(digitsStart_ + 12 + suffix_.size());
  Rewrite(0);
}

void ProgressTitle::Rewrite(std::int32_t offset) {
  title_.resize(digitsStart_);
  AppendDecimal(title_, offset);
  title_ += suffix_;
  offset_ = offset;
}

const Text& ProgressTitle::Carry(std::int32_t offset) {
  if (offset < offset_) {
    Rewrite(offset);
    return title_;
  }
  // Add the step to the last digit and carry, as on paper; only when the
  // number grows a digit is the title rewritten.
  std::size_t at = title_.size() - suffix_.size();
  int carry = offset - offset_;
  while (carry != 0) {
    if (at == digitsStart_) {
      Rewrite(offset);
      return title_;
    }
    --at;
    const int digit = (title_[at] - u'0') + carry;
    title_[at] = static_cast<char16_t>(u'0' + digit % 10);
    carry = digit / 10;
  }
  offset_ = offset;
  return title_;
}
