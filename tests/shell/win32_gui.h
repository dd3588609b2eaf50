#pragma once
// What the Win32 toolkit's tests use to act on real windows the way a user's
// actions arrive: input through SendInput, files through an IDataObject carrying
// CF_HDROP, message boxes found on screen and closed, bounded waits.

#include <ole2.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "text.h"
#include "window_handle_win32.h"

// Waits until `done`, checking it every few milliseconds and keeping the calling
// thread's own windows alive; false when it never became true. The bound is far
// beyond what any step takes, so that a loaded machine only makes a test slower.
constexpr DWORD kPatience = 60000;
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kPatience);

// A data object offering one clipboard format whose content is `bytes` in an
// HGLOBAL; each GetData hands out a fresh copy, which the receiver releases.
class TestDataObject final : public IDataObject {
 public:
  static TestDataObject* Create(CLIPFORMAT format, std::string bytes);
  // CF_HDROP naming `paths`, as a file manager hands them over.
  static TestDataObject* Files(const std::vector<Text>& paths);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override;
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  TestDataObject(CLIPFORMAT format, std::string bytes) : format_(format), bytes_(std::move(bytes)) {}
  ~TestDataObject() = default;
  bool Offers(const FORMATETC& format) const;

  CLIPFORMAT format_;
  std::string bytes_;
  LONG references_ = 1;
};

// What a drop ended in: the effect DragEnter/DragOver offered and the one Drop chose.
struct DropEffects {
  DWORD entered = DROPEFFECT_NONE;
  DWORD dropped = DROPEFFECT_NONE;
};
// Drags `data` onto `target` and drops it, the calls a drag source makes.
DropEffects DragAndDrop(IDropTarget& target, IDataObject& data, DWORD allowed);

// A plain top-level window standing for another program's window.
class OtherWindow {
 public:
  OtherWindow();
  HWND Get() const { return window_.get(); }

 private:
  WindowHandle window_;
};

// Makes `window` the foreground window and waits until it is; false if it never became so.
bool BringToFront(HWND window);
void SendKey(WORD virtualKey, bool down);
// A left click at the centre of `window` (a control), or at `point` on the screen.
void ClickCentre(HWND window);
void ClickAt(POINT screen);

// The text of a window as the system keeps it, read without sending it a message.
Text WindowText(HWND window);

// A message box on screen: its title, its text and its owner.
struct MessageBoxSeen {
  HWND box = nullptr;
  Text title;
  Text text;
  HWND owner = nullptr;
};
// A message box of thread `thread` on screen now; null when none is.
HWND MessageBoxOf(DWORD thread);
// Waits for a message box of thread `thread` to appear; box is null when none did.
MessageBoxSeen WaitForMessageBox(DWORD thread, DWORD timeoutMs = kPatience);
// Presses the box's OK button and waits until it has gone.
bool CloseMessageBox(HWND box);
