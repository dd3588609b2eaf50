#include "shell/win32_gui.h"

#include <shlobj.h>

#include <cstring>

#include "wide_text.h"

namespace {

void PumpOwnMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void SendInputs(INPUT* inputs, UINT count) { SendInput(count, inputs, sizeof(INPUT)); }

BOOL CALLBACK FindMessageBox(HWND window, LPARAM found) {
  wchar_t className[16] = L"";
  GetClassNameW(window, className, 16);
  if (std::wcscmp(className, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    PumpOwnMessages();
    if (done()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
}

TestDataObject* TestDataObject::Create(CLIPFORMAT format, std::string bytes) {
  return new TestDataObject(format, std::move(bytes));
}

TestDataObject* TestDataObject::Files(const std::vector<Text>& paths) {
  DROPFILES header{};
  header.pFiles = sizeof header;
  header.fWide = TRUE;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  Text list;
  for (const Text& path : paths) list.append(path).push_back(u'\0');
  list.push_back(u'\0');                     // the list ends with an empty name
  if (paths.empty()) list.push_back(u'\0');  // a double zero, which readers look for
  bytes.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(char16_t));
  return Create(CF_HDROP, std::move(bytes));
}

HRESULT TestDataObject::QueryInterface(REFIID iid, void** object) {
  if (iid != IID_IUnknown && iid != IID_IDataObject) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<IDataObject*>(this);
  AddRef();
  return S_OK;
}

ULONG TestDataObject::AddRef() { return InterlockedIncrement(&references_); }

ULONG TestDataObject::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return left;
}

bool TestDataObject::Offers(const FORMATETC& format) const {
  return format.cfFormat == format_ && (format.tymed & TYMED_HGLOBAL) && format.dwAspect == DVASPECT_CONTENT;
}

HRESULT TestDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!Offers(*format)) return DV_E_FORMATETC;
  const HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(GlobalLock(copy), bytes_.data(), bytes_.size());
  GlobalUnlock(copy);
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = copy;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT TestDataObject::QueryGetData(FORMATETC* format) { return Offers(*format) ? S_OK : DV_E_FORMATETC; }

HRESULT TestDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

DropEffects DragAndDrop(IDropTarget& target, IDataObject& data, DWORD allowed) {
  const POINTL point{10, 10};
  DropEffects effects;
  effects.entered = allowed;
  target.DragEnter(&data, MK_LBUTTON, point, &effects.entered);
  DWORD over = allowed;
  target.DragOver(MK_LBUTTON, point, &over);
  if (over == DROPEFFECT_NONE) {
    target.DragLeave();  // what a drag source does when the target refuses
    return effects;
  }
  effects.dropped = allowed;
  target.Drop(&data, 0, point, &effects.dropped);
  return effects;
}

OtherWindow::OtherWindow()
    : window_(CreateWindowExW(0, L"Static", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 200, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}

bool BringToFront(HWND window) {
  return WaitUntil([&] {
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
    return GetForegroundWindow() == window;
  });
}

void SendKey(WORD virtualKey, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  if (virtualKey == VK_DELETE) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
  SendInputs(&input, 1);
}

void ClickAt(POINT screen) {
  SetCursorPos(screen.x, screen.y);
  INPUT inputs[2]{};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInputs(inputs, 2);
}

void ClickCentre(HWND window) {
  RECT area;
  GetWindowRect(window, &area);
  ClickAt({(area.left + area.right) / 2, (area.top + area.bottom) / 2});
}

Text WindowText(HWND window) {
  wchar_t text[512] = L"";
  InternalGetWindowText(window, text, 512);
  return FromWide(text);
}

HWND MessageBoxOf(DWORD thread) {
  HWND box = nullptr;
  EnumThreadWindows(thread, FindMessageBox, reinterpret_cast<LPARAM>(&box));
  return box;
}

MessageBoxSeen WaitForMessageBox(DWORD thread, DWORD timeoutMs) {
  MessageBoxSeen seen;
  WaitUntil([&] { return (seen.box = MessageBoxOf(thread)) != nullptr; }, timeoutMs);
  if (!seen.box) return seen;
  seen.title = WindowText(seen.box);
  seen.text = WindowText(GetDlgItem(seen.box, 0xFFFF));  // the text's control in every message box
  seen.owner = GetWindow(seen.box, GW_OWNER);
  return seen;
}

bool CloseMessageBox(HWND box) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  return WaitUntil([&] { return !IsWindow(box); });
}
