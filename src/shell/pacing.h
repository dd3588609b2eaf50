#pragma once
// What both toolkit backends keep between the window system and the program:
// the queue of toolkit events their windows reported, and the window title,
// paced. A pass at work hands over its title and takes an event about once a
// millisecond; putting each title on screen would cost far more than that, so:
// - A title set while a pass is at work (since its first TakeEvent) goes on
//   screen at once when a frame has passed since the last one, else it waits
//   for the next TakeEvent that finds a frame passed. At any other time it goes
//   on screen at once.
// - At work the window system's queue is looked at about once a millisecond.
// - Before the backend waits or shows a message box, the newest title is shown
//   and the work counts as done.

#include <chrono>
#include <deque>
#include <functional>

#include "text.h"
#include "toolkit.h"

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

// The event queue and the paced title, the same for both backends; `show` puts
// a title on the window system's screen.
class ToolkitCore {
 public:
  explicit ToolkitCore(std::function<void(const Text&)> show, Pacing::Now now = &Pacing::Clock::now)
      : show_(std::move(show)), pacing_(now) {}

  void Queue(EventKind kind, int control = -1, Text dropText = {}) {
    queue_.push_back({kind, control, std::move(dropText)});
  }
  bool HasEvent() const { return !queue_.empty(); }
  // The oldest queued event, which LastControl and LastDropText then describe.
  EventKind TakeQueued();
  // Control and Drop events set these; the others leave them as they were.
  int LastControl() const { return lastControl_; }
  const Text& LastDropText() const { return lastDropText_; }

  void SetTitle(const Text& title) {
    if (pacing_.KeepTitle(title)) ShowNewestTitle();
  }
  // The top of TakeEvent, once no event is queued: shows a title that is due;
  // true when the window system's queue is to be looked at now. A pass is at work.
  bool Tick();
  // The window is the user's again: the newest title goes on screen.
  void Settle();
  // From WaitForEvent and before a message box: Settle, and whether drops are
  // taken from here on.
  void SettleForWait() {
    takesDrops_ = true;
    Settle();
  }
  void SettleForBox() {
    takesDrops_ = false;
    Settle();
  }
  // Drops are taken only while the main loop waits. From a pass's first look at
  // the queue, or a message box, until the loop waits again, a drop would be used
  // up unseen, so the backends refuse it in the drag itself.
  bool TakesDrops() const { return takesDrops_; }

 private:
  struct Event {
    EventKind kind;
    int control;
    Text dropText;
  };
  void ShowNewestTitle();

  std::function<void(const Text&)> show_;
  Pacing pacing_;
  std::deque<Event> queue_;
  int lastControl_ = -1;
  Text lastDropText_;
  bool takesDrops_ = true;
};
