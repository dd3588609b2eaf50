#pragma once
// Keeps the manual pass's per-byte calls cheap for a real window. The pass sets
// the title and takes an event at every decoded byte; putting each title on
// screen and asking the window system each time would cost far more than the
// decoding. Both backends share this bookkeeping:
// - A title set while the pass is taking events is only remembered, and goes on
//   screen at most once a frame; at any other time it goes on screen at once.
// - During such a burst the event queue is looked at about once a millisecond,
//   the clock itself only every few thousand calls.
// - Before the backend waits or shows a message box, the newest title is shown
//   and the burst ends.

#include <chrono>
#include <cstdint>

#include "text.h"

class Pacing {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  explicit Pacing(Now now = &Clock::now) : now_(now) {}

  struct Due {
    bool events = false;  // look at the window system's queue now
    bool title = false;   // put the newest title on screen now
  };

  // From SetWindowTitle: keeps `title` as the newest; true when it is to be shown at once.
  bool KeepTitle(const Text& title) {
    // Per step only the offset's digits differ and the length mostly stays: a
    // plain copy into the same room, without the string's general machinery.
    if (newest_.size() == title.size()) {
      std::char_traits<char16_t>::copy(newest_.data(), title.data(), title.size());
    } else {
      newest_.assign(title);
    }
    waiting_ = true;
    return !inBurst_;
  }

  // From TakeEvent: what is due at this call.
  Due Tick() {
    inBurst_ = true;
    if (--countdown_ > 0) return {};
    return CheckClock();
  }

  // The newest title if it is not on screen yet, else nullptr; it counts as shown from here.
  const Text* TitleToShow();

  // From WaitForEvent and message boxes: the user has the window again.
  void EndBurst() {
    inBurst_ = false;
    countdown_ = 1;
  }

  static constexpr int kCallsPerClockCheck = 4096;
  static constexpr auto kEventInterval = std::chrono::milliseconds(1);
  static constexpr auto kFrameInterval = std::chrono::milliseconds(16);

 private:
  Due CheckClock();

  Now now_;
  Text newest_;
  bool waiting_ = false;  // newest_ is not on screen yet
  bool inBurst_ = false;
  int countdown_ = 1;  // the first call of a burst looks at the clock
  Clock::time_point lastEvents_{};
  Clock::time_point lastTitle_{};
};
