#pragma once
// The window title, paced, as both toolkit backends show it. A pass at work hands over its title and takes an event
// about once a millisecond; putting each title on screen would cost far more than that, so:
// - A title set while a pass is at work (since its first TakeEvent) goes on
//   screen at once when a frame has passed since the last one, else it waits
//   for the next TakeEvent that finds a frame passed. At any other time it goes
//   on screen at once.
// - At work the window system's queue is looked at about once a millisecond.
// - Before the backend waits or shows a message box, the newest title is shown
//   and the work counts as done.

#include <chrono>

#include "text.h"

class Pacing {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  explicit Pacing(Now now = &Clock::now) : now_(now) {}

  // From SetWindowTitle: keeps `title` as the newest; true when it is to be shown at once.
  bool KeepTitle(const Text& title) {
    newest_.assign(title);
    waiting_ = true;
    return !atWork_ || now_() - lastTitle_ >= kFrameInterval;
  }

  struct Due {
    bool events = false;  // look at the window system's queue now
    bool title = false;   // put the newest title on screen now
  };
  // From TakeEvent: what is due at this call.
  Due Tick();

  // The newest title if it is not on screen yet, else nullptr; it counts as shown from here.
  const Text* TitleToShow();

  // From WaitForEvent and message boxes: the user has the window again.
  void EndWork() { atWork_ = false; }

  static constexpr auto kEventInterval = std::chrono::milliseconds(1);
  static constexpr auto kFrameInterval = std::chrono::milliseconds(16);

 private:
  Now now_;
  Text newest_;
  bool waiting_ = false;  // newest_ is not on screen yet
  bool atWork_ = false;
  Clock::time_point lastEvents_{};
  Clock::time_point lastTitle_{};
};
