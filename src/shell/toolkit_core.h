#pragma once
// What both toolkit backends keep between the window system and the program:
// the queue of toolkit events their windows reported, the paced window title,
// and whether a drop is taken now.

#include <deque>
#include <functional>

#include "pacing.h"
#include "text.h"
#include "toolkit.h"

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
