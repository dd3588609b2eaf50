#pragma once
// The window toolkit on Qt 6 Widgets, for Linux. Needs a QApplication for its
// whole life; the window and its controls go with the toolkit.

#include <map>
#include <memory>

#include "toolkit.h"
#include "toolkit_core.h"

class QAbstractButton;
class QListWidget;
class QWidget;

class QtToolkit final : public Toolkit {
 public:
  QtToolkit();
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

  bool OpenWindow(int width, int height, const Text& title) override;
  void CreateList(int control, int x, int y, int width, int height) override;
  void CreatePushButton(int control, int x, int y, int width, int height, const Text& caption) override;
  void CreateCheckBox(int control, int x, int y, int width, int height, const Text& caption) override;
  void EnableFileDrops(int control) override;

  EventKind WaitForEvent() override;
  EventKind TakeEvent() override;
  // Both describe the last Control or Drop event handed out.
  int LastEventControl() override;
  Text LastDropText() override;

  int RowCount(int control) override;
  void AppendRow(int control, const Text& row) override;
  void RemoveRow(int control, int row) override;
  Text RowText(int control, int row) override;
  int SelectedRow(int control) override;
  void SelectRow(int control, int row) override;
  bool IsChecked(int control) override;

  void SetWindowTitle(const Text& title) override;
  void ShowMessageBox(const Text& title, const Text& text) override;

  std::uint16_t PollKey(Key key) override;

 private:
  class Window;
  class DropFilter;
  class KeyTracker;

  void Place(int control, QWidget* widget, int x, int y, int width, int height);
  void PlaceButton(int control, QAbstractButton* button, int x, int y, int width, int height);
  template <typename Widget>
  Widget* Find(int control) const;
  void ShowTitle(const Text& title);
  void ShowLastRow();
  // Active: where Qt delivers the keys. In front: as the window system has it now.
  bool WindowIsActive() const;
  bool WindowInFront() const;

  std::unique_ptr<KeyTracker> keys_;
  std::unique_ptr<Window> window_;
  std::map<int, QWidget*> controls_;  // owned by the window
  ToolkitCore core_;                  // what the widgets report, queued until the main loop asks; the title
  QListWidget* filled_ = nullptr;     // the list rows were appended to since the last call for an event or a box
};
