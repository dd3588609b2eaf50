#pragma once

#include <chrono>
#include <cstdint>

#include "toolkit.h"

// When the manual pass's step hook hands the title and one pending event to the
// toolkit: about once a millisecond, and always at a file's first and last step,
// so that name:0/length and name:length/length are exact. A step costs a count
// down; the clock is read only every few thousand steps.
class StepPacer {
 public:
  explicit StepPacer(Toolkit& toolkit) : toolkit_(toolkit) {}

  bool Due(std::int32_t offset, std::int32_t length) {
    if (--countdown_ > 0 && offset < length) return false;
    return CheckClock(offset, length);
  }

  // How many steps from the next one on would only count down: the decoder may
  // take that many at once, and then counts them with PassQuietly.
  std::int32_t QuietSteps() const { return countdown_ - 1; }
  void PassQuietly(std::int32_t steps) { countdown_ -= steps; }

  static constexpr int kStepsPerClockRead = 2048;
  static constexpr auto kInterval = std::chrono::milliseconds(1);

 private:
  bool CheckClock(std::int32_t offset, std::int32_t length) {
    countdown_ = kStepsPerClockRead;
    const auto now = toolkit_.Now();
    if (offset != 0 && offset < length && now - last_ < kInterval) return false;
    last_ = now;
    return true;
  }

  Toolkit& toolkit_;
  int countdown_ = 1;  // the first step reads the clock
  std::chrono::steady_clock::time_point last_{};
};
