#pragma once
// A recording stand-in for the window toolkit: rows live in memory, titles and
// message boxes are recorded, events and key readings are played from a script.

#include <chrono>
#include <deque>
#include <map>
#include <ostream>
#include <vector>

#include "toolkit.h"

struct FakeEvent {
  EventKind kind = EventKind::Other;
  int control = -1;
  Text dropText;
  // Key readings the main loop gets right after this event arrives.
  std::uint16_t escape = 0;
  std::uint16_t del = 0;
};

inline FakeEvent KeysEvent(EventKind kind, std::uint16_t escape, std::uint16_t del) {
  FakeEvent event;
  event.kind = kind;
  event.escape = escape;
  event.del = del;
  return event;
}
inline FakeEvent ControlEvent(int control) {
  FakeEvent event;
  event.kind = EventKind::Control;
  event.control = control;
  return event;
}
inline FakeEvent DropEvent(const Text& dropText) {
  FakeEvent event;
  event.kind = EventKind::Drop;
  event.dropText = dropText;
  return event;
}

struct MessageBoxRecord {
  Text title;
  Text text;
  bool operator==(const MessageBoxRecord&) const = default;
};

// Where the window or a control was put: its top left within the window's inner area, and its size.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Area&) const = default;
  friend void PrintTo(const Area& area, std::ostream* out) {
    *out << area.width << "x" << area.height << " at " << area.x << "," << area.y;
  }
};

struct ControlRecord {
  int control = 0;
  Text caption;
  Area area;
  bool operator==(const ControlRecord&) const = default;
  friend void PrintTo(const ControlRecord& record, std::ostream* out) {
    *out << "control " << record.control << " (" << record.caption.size() << "-unit caption), ";
    PrintTo(record.area, out);
  }
};

class FakeToolkit : public Toolkit {
 public:
  // What was done to the fake, for the tests to check.
  bool windowOpen = false;
  bool failOpenWindow = false;
  Text windowTitle;
  Area windowArea;
  std::vector<Text> titles;  // every title set, in order
  std::vector<MessageBoxRecord> boxes;
  std::vector<Text> rows;
  int selected = -1;
  bool checked = false;
  std::vector<int> dropTargets;
  std::vector<ControlRecord> controls;  // in creation order
  std::deque<FakeEvent> script;         // played by WaitForEvent and TakeEvent
  int takeCalls = 0;
  // The clock a pass reads: it stands still unless a test moves it, by hand or
  // by `tick` at every reading.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::chrono::steady_clock::duration tick{};
  int clockReads = 0;

  bool OpenWindow(int width, int height, const Text& title) override {
    if (failOpenWindow) return false;
    windowOpen = true;
    windowTitle = title;
    windowArea = {0, 0, width, height};
    return true;
  }
  void CreateList(int control, int x, int y, int width, int height) override {
    controls.push_back({control, Text(), {x, y, width, height}});
  }
  void CreatePushButton(int control, int x, int y, int width, int height, const Text& caption) override {
    controls.push_back({control, caption, {x, y, width, height}});
  }
  void CreateCheckBox(int control, int x, int y, int width, int height, const Text& caption) override {
    controls.push_back({control, caption, {x, y, width, height}});
  }
  void EnableFileDrops(int control) override { dropTargets.push_back(control); }

  // An exhausted script reads as a close request, so a loop under test always ends.
  EventKind WaitForEvent() override {
    if (script.empty()) {
      current_ = KeysEvent(EventKind::CloseRequest, 0, 0);
      return current_.kind;
    }
    return Next();
  }
  EventKind TakeEvent() override {
    ++takeCalls;
    return script.empty() ? EventKind::None : Next();
  }
  int LastEventControl() override { return current_.control; }
  Text LastDropText() override { return current_.dropText; }

  int RowCount(int) override { return static_cast<int>(rows.size()); }
  void AppendRow(int, const Text& row) override { rows.push_back(row); }
  void RemoveRow(int, int row) override {
    if (row >= 0 && row < RowCount(0)) rows.erase(rows.begin() + row);
    if (selected >= RowCount(0)) selected = -1;
  }
  Text RowText(int, int row) override { return row >= 0 && row < RowCount(0) ? rows[row] : Text(); }
  int SelectedRow(int) override { return selected; }
  void SelectRow(int, int row) override { selected = row >= 0 && row < RowCount(0) ? row : -1; }
  bool IsChecked(int) override { return checked; }

  void SetWindowTitle(const Text& title) override {
    windowTitle = title;
    titles.push_back(title);
  }
  void ShowMessageBox(const Text& title, const Text& text) override { boxes.push_back({title, text}); }

  std::chrono::steady_clock::time_point Now() override {
    ++clockReads;
    now += tick;
    return now;
  }

  std::uint16_t PollKey(Key key) override { return key == Key::Escape ? current_.escape : current_.del; }

 private:
  EventKind Next() {
    current_ = script.front();
    script.pop_front();
    return current_.kind;
  }
  FakeEvent current_;
};
