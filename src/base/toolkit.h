#pragma once
// The window toolkit as the rest of the program sees it: one window, a few
// controls under fixed numbers, an event queue, message boxes and key polling.
// The Win32 and Qt backends implement it; tests use a recording fake.

#include <chrono>
#include <cstdint>

#include "text.h"

// The fixed numbers the window's controls go by.
constexpr int kFileList = 0;  // the list of files to convert
constexpr int kGoButton = 1;
constexpr int kLibraryBox = 2;  // ticked: the platform's decoder

enum class EventKind {
  None,          // Take event found nothing pending
  Control,       // a control was clicked or changed; see LastEventControl
  Drop,          // files were dropped; see LastDropText
  CloseRequest,  // the window's close button or system menu
  Other,         // any other message the window system delivered
};

// Keys the main loop polls, by their Windows virtual-key codes.
enum class Key : int { Escape = 27, Delete = 46 };

// What GetAsyncKeyState reports for a key that is down now and was pressed
// since the previous poll; the only reading the main loop acts on.
constexpr std::uint16_t kKeyPressedSinceLastPoll = 0x8001;

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Opens the main window, inner area `width` x `height`, centred, with title bar,
  // system menu and minimize button; shown at once. False when it can't be opened.
  virtual bool OpenWindow(int width, int height, const Text& title) = 0;
  virtual void CreateList(int control, int x, int y, int width, int height) = 0;
  virtual void CreatePushButton(int control, int x, int y, int width, int height, const Text& caption) = 0;
  virtual void CreateCheckBox(int control, int x, int y, int width, int height, const Text& caption) = 0;
  // Files only, copy action only; later drops arrive as EventKind::Drop.
  virtual void EnableFileDrops(int control) = 0;

  // A queued toolkit event if there is one; otherwise waits for the next message
  // of the window system, dispatches it and reports it as EventKind::Other.
  virtual EventKind WaitForEvent() = 0;
  // As WaitForEvent, but EventKind::None at once when nothing is pending. A pass
  // at work calls it about once a millisecond to keep the window served; titles
  // set meanwhile go on screen at most once a frame, the newest always.
  virtual EventKind TakeEvent() = 0;
  virtual int LastEventControl() = 0;
  // Full paths of the dropped items joined by '\n', no '\n' after the last.
  virtual Text LastDropText() = 0;

  virtual int RowCount(int control) = 0;
  // The rows appended after a Drop event is handed out, up to the next call for
  // an event or a message box, are that drop's: a backend may hold the list's
  // drawing meanwhile and show them all at once.
  virtual void AppendRow(int control, const Text& row) = 0;
  virtual void RemoveRow(int control, int row) = 0;
  virtual Text RowText(int control, int row) = 0;
  // -1 when no row is selected.
  virtual int SelectedRow(int control) = 0;
  // Selecting a row that doesn't exist leaves nothing selected.
  virtual void SelectRow(int control, int row) = 0;
  virtual bool IsChecked(int control) = 0;

  virtual void SetWindowTitle(const Text& title) = 0;
  // Modal, one OK button; returns when closed.
  virtual void ShowMessageBox(const Text& title, const Text& text) = 0;

  // The clock a pass paces its title and events by; tests bring their own.
  virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

  // GetAsyncKeyState's reading of `key`: kKeyPressedSinceLastPoll when it is down
  // and was pressed since the previous poll.
  virtual std::uint16_t PollKey(Key key) = 0;
};
