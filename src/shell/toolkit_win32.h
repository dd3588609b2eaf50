#pragma once
// The window toolkit on plain Win32: one top-level window, standard controls
// addressed by number, OLE drag and drop for files, and an event queue fed by
// the window procedure and the drop target.

#include <ole2.h>
#include <windows.h>

#include <map>
#include <vector>

#include "toolkit.h"
#include "toolkit_core.h"
#include "window_handle_win32.h"

class Win32Toolkit final : public Toolkit {
 public:
  // Initialises common controls and OLE for the calling thread, which from then
  // on is the only one that may use the toolkit.
  Win32Toolkit();
  ~Win32Toolkit() override;
  Win32Toolkit(const Win32Toolkit&) = delete;
  Win32Toolkit& operator=(const Win32Toolkit&) = delete;

  bool OpenWindow(int width, int height, const Text& title) override;
  void CreateList(int control, int x, int y, int width, int height) override;
  void CreatePushButton(int control, int x, int y, int width, int height, const Text& caption) override;
  void CreateCheckBox(int control, int x, int y, int width, int height, const Text& caption) override;
  void EnableFileDrops(int control) override;

  EventKind WaitForEvent() override;
  EventKind TakeEvent() override;
  int LastEventControl() override { return core_.LastControl(); }
  Text LastDropText() override { return core_.LastDropText(); }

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

  // For tests, which act on the real window the way a user's actions arrive.
  HWND MainWindow() const { return window_.get(); }
  HWND ControlWindow(int control) const;
  // The registered target of the file drops (borrowed, no reference added);
  // null before EnableFileDrops.
  IDropTarget* FileDropTarget() const;

 private:
  class DropTarget;

  // OleInitialize for the lifetime of the toolkit, undone only if it was done.
  class OleSession {
   public:
    OleSession() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleSession() {
      if (initialised_) OleUninitialize();
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;

   private:
    bool initialised_;
  };

  // The main window's class, registered while the toolkit lives so that one
  // toolkit after another can register it again.
  class WindowClass {
   public:
    WindowClass(HICON icon, HICON smallIcon);
    ~WindowClass();
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;
    bool Registered() const { return atom_ != 0; }

   private:
    ATOM atom_ = 0;
  };

  struct DropRevoker {
    void operator()(HWND control) const { RevokeDragDrop(control); }
  };
  using DropRegistration = std::unique_ptr<std::remove_pointer_t<HWND>, DropRevoker>;

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(LPARAM lParam);
  void OnClose();
  bool OnActivate(WPARAM wParam);

  struct Area {
    int x, y, width, height;
  };
  void CreateControl(int control, const wchar_t* className, DWORD style, DWORD extendedStyle, Area area,
                     const Text& caption);
  LRESULT SendToControl(int control, UINT message, WPARAM wParam, LPARAM lParam = 0) const;
  void Queue(EventKind kind, int control = -1, Text dropText = Text());
  EventKind Deliver(const MSG& message);
  bool HandledAsInADialog(const MSG& message);
  EventKind TakeQueued();
  void EndFilling();
  void Reserve(int control, const Text& row);
  void ShowTitle(const Text& title);

  OleSession ole_;
  IconHandle icon_;
  IconHandle smallIcon_;
  WindowClass class_;
  WindowHandle window_;
  std::map<int, HWND> controls_;  // children of window_, destroyed with it
  HWND focus_ = nullptr;          // the control that had the focus when the window was last active
  ComRef<DropTarget> dropTarget_;
  std::vector<DropRegistration> dropRegistrations_;
  ToolkitCore core_;
  bool fillingAfterDrop_ = false;  // rows being appended belong to the drop just handed out
  HWND filled_ = nullptr;          // the list whose drawing is held meanwhile
  int reservedRows_ = 0;
};
