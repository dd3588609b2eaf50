#include "toolkit_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <new>
#include <utility>

#include "drop_text.h"
#include "quimbly_resources.h"
#include "wide_text.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"QuimblyMainWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The keys the program polls; see OnActivate.
constexpr Key kPolledKeys[] = {Key::Escape, Key::Delete};

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

// The program's icon from the executable's resources, at one of the system's
// icon sizes; null where there is none (the test programs), and the class then
// gets the default icon.
IconHandle LoadProgramIcon(int widthMetric, int heightMetric) {
  return IconHandle(static_cast<HICON>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(IDI_QUIMBLY), IMAGE_ICON,
                                                  GetSystemMetrics(widthMetric), GetSystemMetrics(heightMetric), 0)));
}

// The keys the dialog manager turns into the commands IDOK and IDCANCEL. Here
// those are the numbers of Go and the check box, so these keys never reach it:
// Enter must not start a pass, nor Escape (polled, it ends the program) act on the box.
bool TurnsIntoACommand(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  switch (message.wParam) {
    case VK_RETURN:
    case VK_EXECUTE:
    case VK_ESCAPE:
    case VK_CANCEL:
      return true;
  }
  return false;
}

FORMATETC FileDropFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// "C:\..." or "\\server\...": every row is a full path.
bool IsFullPath(TextView path) {
  if (path.starts_with(u"\\\\")) return true;
  const char16_t drive = path.empty() ? 0 : path[0] | 0x20;
  return path.size() >= 3 && drive >= u'a' && drive <= u'z' && path[1] == u':' && path[2] == u'\\';
}

// The dropped paths joined by '\n'; empty when the drop names none, or a path
// that is not a full one or would not stay one row.
Text JoinedPaths(HDROP drop) {
  Text joined;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT index = 0; index < count; ++index) {
    if (index > 0) joined.push_back(u'\n');
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    const std::size_t start = joined.size();
    joined.resize(start + length);
    // The terminating zero lands on the string's own terminator.
    DragQueryFileW(drop, index, Wide(joined.data() + start), length + 1);
    const TextView path = TextView(joined).substr(start);
    if (!IsFullPath(path) || HoldsLineBreak(path)) return Text();
  }
  return joined;
}

// The storage GetData hands out, given back when it goes (an empty one too).
struct Medium {
  Medium() = default;
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;
  ~Medium() { ReleaseStgMedium(&storage); }
  STGMEDIUM storage{};
};

// The paths of a drag's files as JoinedPaths gives them; empty when it carries none.
Text DroppedPaths(IDataObject* data) {
  FORMATETC format = FileDropFormat();
  Medium medium;
  if (!data || data->GetData(&format, &medium.storage) != S_OK || medium.storage.tymed != TYMED_HGLOBAL) {
    return Text();
  }
  return JoinedPaths(static_cast<HDROP>(medium.storage.hGlobal));
}

}  // namespace

// Accepts files only (CF_HDROP), only as a copy, and only while the toolkit
// takes drops; a drag is judged by its paths as it enters, so that one the
// window would not list is refused from the start. Each drop is queued on the
// toolkit as a Drop event. The toolkit revokes the registration before it goes,
// and after that nobody else holds a reference.
class Win32Toolkit::DropTarget final : public IDropTarget {
 public:
  explicit DropTarget(Win32Toolkit& owner) : owner_(owner) {}
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IDropTarget) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    // Called from ole32: nothing may be thrown back through it.
    try {
      carriesFiles_ = !DroppedPaths(data).empty();
    } catch (const std::bad_alloc&) {
      carriesFiles_ = false;
    }
    *effect = EffectFor(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = EffectFor(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    carriesFiles_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    const DWORD allowed = *effect;
    *effect = DROPEFFECT_NONE;
    carriesFiles_ = false;
    if (!owner_.core_.TakesDrops() || !(allowed & DROPEFFECT_COPY)) return S_OK;
    try {
      Text paths = DroppedPaths(data);
      if (paths.empty()) return S_OK;
      owner_.Queue(EventKind::Drop, -1, std::move(paths));
      *effect = DROPEFFECT_COPY;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  ~DropTarget() = default;  // only Release deletes

  DWORD EffectFor(DWORD allowed) const {
    return carriesFiles_ && owner_.core_.TakesDrops() && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY
                                                                                     : DROPEFFECT_NONE;
  }

  Win32Toolkit& owner_;
  LONG references_ = 1;
  bool carriesFiles_ = false;
};

Win32Toolkit::WindowClass::WindowClass(HICON icon, HICON smallIcon) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = ProgramInstance();
  windowClass.hIcon = icon;
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);  // shared, never destroyed
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClassName;
  atom_ = RegisterClassExW(&windowClass);
}

Win32Toolkit::WindowClass::~WindowClass() {
  if (atom_) UnregisterClassW(MAKEINTATOM(atom_), ProgramInstance());
}

Win32Toolkit::Win32Toolkit()
    : icon_(LoadProgramIcon(SM_CXICON, SM_CYICON)),
      smallIcon_(LoadProgramIcon(SM_CXSMICON, SM_CYSMICON)),
      class_(icon_.get(), smallIcon_.get()),
      core_([this](const Text& title) { ShowTitle(title); }) {
  const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

// In this order: drops are revoked while their controls still exist, and the
// window goes while every member its procedure may touch is still alive; the
// class, the icons and OLE follow as members.
Win32Toolkit::~Win32Toolkit() {
  dropRegistrations_.clear();
  window_.reset();
}

bool Win32Toolkit::OpenWindow(int width, int height, const Text& title) {
  if (!class_.Registered()) return false;
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  const int outerWidth = frame.right - frame.left;
  const int outerHeight = frame.bottom - frame.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2;
  window_.reset(CreateWindowExW(0, kWindowClassName, Wide(title), kWindowStyle, x, y, outerWidth, outerHeight, nullptr,
                                nullptr, ProgramInstance(), this));
  if (!window_) return false;
  ShowWindow(window_.get(), SW_SHOW);
  UpdateWindow(window_.get());
  return true;
}

void Win32Toolkit::CreateControl(int control, const wchar_t* className, DWORD style, DWORD extendedStyle, Area area,
                                 const Text& caption) {
  const HWND child = CreateWindowExW(
      extendedStyle, className, Wide(caption), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, area.x, area.y, area.width,
      area.height, window_.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(control)), ProgramInstance(), nullptr);
  if (!child) return;
  // A stock font: shared by the system and never deleted.
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  controls_[control] = child;
}

void Win32Toolkit::CreateList(int control, int x, int y, int width, int height) {
  // No integral height, so the list fills exactly the area it was given.
  CreateControl(control, WC_LISTBOXW, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, WS_EX_CLIENTEDGE,
                {x, y, width, height}, Text());
  // The keyboard starts on the list, so that Down and Delete work at once; the
  // window gives it back there whenever it becomes active (OnActivate).
  focus_ = ControlWindow(control);
  if (focus_) SetFocus(focus_);
}

void Win32Toolkit::CreatePushButton(int control, int x, int y, int width, int height, const Text& caption) {
  CreateControl(control, WC_BUTTONW, BS_PUSHBUTTON, 0, {x, y, width, height}, caption);
}

void Win32Toolkit::CreateCheckBox(int control, int x, int y, int width, int height, const Text& caption) {
  CreateControl(control, WC_BUTTONW, BS_AUTOCHECKBOX, 0, {x, y, width, height}, caption);
}

void Win32Toolkit::EnableFileDrops(int control) {
  const HWND target = ControlWindow(control);
  if (!target) return;
  if (!dropTarget_.Get()) dropTarget_.Adopt(new DropTarget(*this));
  // RegisterDragDrop takes its own reference; RevokeDragDrop gives it back.
  if (RegisterDragDrop(target, dropTarget_.Get()) == S_OK) dropRegistrations_.emplace_back(target);
}

HWND Win32Toolkit::ControlWindow(int control) const {
  const auto found = controls_.find(control);
  return found == controls_.end() ? nullptr : found->second;
}

IDropTarget* Win32Toolkit::FileDropTarget() const { return dropTarget_.Get(); }

LRESULT Win32Toolkit::SendToControl(int control, UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendMessageW(ControlWindow(control), message, wParam, lParam);
}

// Events are queued from the window procedure and the drop target. Either can
// run inside GetMessageW itself (messages sent by other threads, COM calls into
// this apartment) without GetMessageW returning, so a posted WM_NULL makes sure
// a waiting loop wakes up to collect the event.
void Win32Toolkit::Queue(EventKind kind, int control, Text dropText) {
  core_.Queue(kind, control, std::move(dropText));
  PostMessageW(window_.get(), WM_NULL, 0, 0);
}

EventKind Win32Toolkit::Deliver(const MSG& message) {
  // Nothing in the program posts WM_QUIT; whoever does wants it to end.
  if (message.message == WM_QUIT) return EventKind::CloseRequest;
  if (!HandledAsInADialog(message)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return core_.HasEvent() ? TakeQueued() : EventKind::Other;
}

// Tab and Shift+Tab move the focus from control to control and show it, Space
// presses the focused button, as in a dialog; what the dialog manager takes, it
// has dispatched itself.
bool Win32Toolkit::HandledAsInADialog(const MSG& message) {
  MSG copy = message;
  return window_ && !TurnsIntoACommand(message) && IsDialogMessageW(window_.get(), &copy);
}

// The rows of a drop are appended right after its event is handed out; until
// the next call for an event or a box the list neither draws nor updates its
// scroll bar for each row, and its storage grows in large steps.
EventKind Win32Toolkit::TakeQueued() {
  const EventKind kind = core_.TakeQueued();
  if (kind == EventKind::Drop) fillingAfterDrop_ = true;
  return kind;
}

void Win32Toolkit::EndFilling() {
  fillingAfterDrop_ = false;
  if (!filled_) return;
  const HWND list = std::exchange(filled_, nullptr);
  reservedRows_ = 0;
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

// Wine hands a new title to the X server only once the thread next touches its
// message queue, and the work that follows may not do so for a while.
void Win32Toolkit::ShowTitle(const Text& title) {
  if (!window_) return;
  SetWindowTextW(window_.get(), Wide(title));
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

EventKind Win32Toolkit::WaitForEvent() {
  EndFilling();
  core_.SettleForWait();
  if (core_.HasEvent()) return TakeQueued();
  MSG message;
  GetMessageW(&message, nullptr, 0, 0);  // fails only for a bad window filter, and none is given
  return Deliver(message);
}

EventKind Win32Toolkit::TakeEvent() {
  EndFilling();
  if (core_.HasEvent()) return TakeQueued();
  if (!core_.Tick()) return EventKind::None;
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return EventKind::None;
  return Deliver(message);
}

LRESULT CALLBACK Win32Toolkit::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* toolkit = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!toolkit) return DefWindowProcW(window, message, wParam, lParam);  // the few messages before WM_NCCREATE
  // Called from user32: nothing may be thrown back through it. Without memory
  // for its queue entry an event is lost, and the program goes on.
  try {
    return toolkit->HandleMessage(window, message, wParam, lParam);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

LRESULT Win32Toolkit::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(lParam);
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_ACTIVATE:
      if (OnActivate(wParam)) return 0;
      break;
    case WM_ENDSESSION:
      // Once this returns, the session's end may stop the program anywhere, so
      // it ends here. That may be between two files or within a rewrite (the
      // library pass serves the window between the pieces of a page of more
      // than 256 KiB, the manual pass as it decodes a page into the new file
      // beside it), which is then left as a kill there would leave it.
      if (wParam) ExitProcess(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Every notification of one of the controls (a click of a button or the check
// box, a change in the list) is a Control event under the control's number.
void Win32Toolkit::OnCommand(LPARAM lParam) {
  const auto child = reinterpret_cast<HWND>(lParam);
  for (const auto& [control, handle] : controls_) {
    if (handle == child) return Queue(EventKind::Control, control);
  }
}

// Only reported: the loop decides, and the window stays until the toolkit goes.
void Win32Toolkit::OnClose() { Queue(EventKind::CloseRequest); }

// A key pressed while another window was active (a dialog of another program
// closed by Escape, or our own message box) can still be down when this window
// becomes active, and its "pressed since the last poll" bit would make the first
// poll here read it as a fresh press. Reading the keys now uses that bit up.
// As in a dialog, the control that had the focus gets it back (true: done
// instead of the default, which would give it to the window itself).
bool Win32Toolkit::OnActivate(WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    const HWND focus = GetFocus();
    focus_ = window_ && IsChild(window_.get(), focus) ? focus : nullptr;
    return false;
  }
  for (const Key key : kPolledKeys) GetAsyncKeyState(static_cast<int>(key));
  if (!focus_ || !IsWindow(focus_) || HIWORD(wParam)) return false;  // HIWORD: minimized
  SetFocus(focus_);
  return true;
}

int Win32Toolkit::RowCount(int control) { return static_cast<int>(SendToControl(control, LB_GETCOUNT, 0)); }

void Win32Toolkit::AppendRow(int control, const Text& row) {
  if (fillingAfterDrop_) Reserve(control, row);
  SendToControl(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row)));
}

// The first row of a fill stops the list's drawing; whenever the reserved rows
// are used up, as many again are reserved, with room for names of this length.
void Win32Toolkit::Reserve(int control, const Text& row) {
  const HWND list = ControlWindow(control);
  if (!list || (filled_ && filled_ != list)) return;
  if (!filled_) {
    filled_ = list;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  }
  const int rows = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  if (rows < reservedRows_) return;
  const int more = std::max(rows, 256);
  SendMessageW(list, LB_INITSTORAGE, more, static_cast<LPARAM>(more) * (row.size() + 1) * sizeof(wchar_t));
  reservedRows_ = rows + more;
}

void Win32Toolkit::RemoveRow(int control, int row) { SendToControl(control, LB_DELETESTRING, row); }

Text Win32Toolkit::RowText(int control, int row) {
  const LRESULT length = SendToControl(control, LB_GETTEXTLEN, row);
  if (length <= 0) return Text();
  Text text(static_cast<std::size_t>(length), u'\0');
  const LRESULT copied = SendToControl(control, LB_GETTEXT, row, reinterpret_cast<LPARAM>(Wide(text.data())));
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

int Win32Toolkit::SelectedRow(int control) { return static_cast<int>(SendToControl(control, LB_GETCURSEL, 0)); }

void Win32Toolkit::SelectRow(int control, int row) {
  const bool exists = row >= 0 && row < RowCount(control);
  SendToControl(control, LB_SETCURSEL, exists ? row : -1);
}

bool Win32Toolkit::IsChecked(int control) { return SendToControl(control, BM_GETCHECK, 0) == BST_CHECKED; }

void Win32Toolkit::SetWindowTitle(const Text& title) { core_.SetTitle(title); }

// Owned by the main window while the user works in it. When another program is
// in front the box has no owner, so that it doesn't pull the main window up with
// it, and is task-modal, so that our windows still take no input meanwhile.
void Win32Toolkit::ShowMessageBox(const Text& title, const Text& text) {
  EndFilling();
  core_.SettleForBox();
  const bool inFront = window_ && GetForegroundWindow() == window_.get();
  MessageBoxW(inFront ? window_.get() : nullptr, Wide(text), Wide(title),
              MB_OK | (inFront ? MB_APPLMODAL : MB_TASKMODAL));
}

// Keys typed into other programs must not act on this one: a poll counts only
// while the main window is in front. The key is read even when it doesn't count,
// so that the read clears the "pressed since the last poll" bit of a press made
// elsewhere, which would otherwise surface here later as a fresh press.
std::uint16_t Win32Toolkit::PollKey(Key key) {
  const auto reading = static_cast<std::uint16_t>(GetAsyncKeyState(static_cast<int>(key)));
  return window_ && GetForegroundWindow() == window_.get() ? reading : 0;
}
