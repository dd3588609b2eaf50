// The Win32 toolkit on its own, on this thread: the window and its controls as
// the system sees them, the list, the event queue, the drop target, message
// boxes and key polls.
#include "toolkit_win32.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "main_window.h"
#include "shell/win32_gui.h"
#include "support/ascii_text.h"

namespace {

constexpr int kList = kFileList;
constexpr int kButton = kGoButton;
constexpr int kBox = kLibraryBox;
const Text kTitle = u"Quimbly II 0.9b";

// A toolkit with the program's window and controls, as the main window makes them.
// During a pass the toolkit looks at the window system's queue only about once a
// millisecond; this takes one event the way a run of per-byte calls would.
EventKind TakeAsAPassWould(Toolkit& toolkit) {
  for (int i = 0; i < 100; ++i) {
    Sleep(2);
    if (const EventKind kind = toolkit.TakeEvent(); kind != EventKind::None) return kind;
  }
  return EventKind::None;
}

class ToolkitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateWindowAndControls(toolkit));
    Drain();
    WaitAsTheLoopDoes();
  }

  // The main loop's wait between passes, which a drop needs: until the loop waits
  // again, a pass (as Drain) or a message box has the window.
  void WaitAsTheLoopDoes() {
    PostMessageW(Main(), WM_NULL, 0, 0);
    toolkit.WaitForEvent();
  }

  // Takes events until none is pending; the kinds other than Other, in order.
  std::vector<EventKind> Drain() {
    std::vector<EventKind> kinds;
    for (int i = 0; i < 1000; ++i) {
      const EventKind kind = TakeAsAPassWould(toolkit);
      if (kind == EventKind::None) break;
      if (kind != EventKind::Other) kinds.push_back(kind);
    }
    return kinds;
  }

  HWND Main() const { return toolkit.MainWindow(); }

  Win32Toolkit toolkit;
};

TEST_F(ToolkitTest, WindowHasItsInnerSizeCentredAndCannotBeResized) {
  RECT client;
  GetClientRect(Main(), &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 480);
  RECT outer;
  GetWindowRect(Main(), &outer);
  EXPECT_NEAR((outer.left + outer.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  const LONG_PTR style = GetWindowLongPtrW(Main(), GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CHILD | WS_POPUP), 0);
  EXPECT_TRUE(IsWindowVisible(Main()));
  EXPECT_EQ(WindowText(Main()), kTitle);
}

struct ControlCase {
  int control;
  const wchar_t* className;
  const char16_t* caption;
  RECT area;
  LONG_PTR styleWanted;
  LONG_PTR styleRefused;
  LONG_PTR exStyleWanted;
};

TEST_F(ToolkitTest, ControlsAnswerToTheirNumbers) {
  const ControlCase cases[] = {
      {kList,
       L"ListBox",
       u"",
       {0, 0, 640, 400},
       LBS_NOTIFY,
       LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_DISABLENOSCROLL,
       WS_EX_CLIENTEDGE},
      {kButton, L"Button", u"Go", {0, 400, 640, 420}, BS_PUSHBUTTON, BS_TYPEMASK & ~BS_PUSHBUTTON, 0},
      {kBox,
       L"Button",
       u"use Tessaline librariies",
       {0, 420, 640, 440},
       BS_AUTOCHECKBOX,
       BS_TYPEMASK & ~BS_AUTOCHECKBOX,
       0},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.control);
    const HWND control = toolkit.ControlWindow(c.control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), Main());
    wchar_t className[32] = L"";
    GetClassNameW(control, className, 32);
    EXPECT_EQ(_wcsicmp(className, c.className), 0);
    EXPECT_EQ(WindowText(control), c.caption);
    RECT area;
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&area), 2);
    EXPECT_TRUE(EqualRect(&area, &c.area)) << area.left << "," << area.top << "," << area.right << "," << area.bottom;
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    EXPECT_EQ(style & c.styleWanted, c.styleWanted);
    EXPECT_EQ(style & c.styleRefused, 0);
    EXPECT_EQ(GetWindowLongPtrW(control, GWL_EXSTYLE) & c.exStyleWanted, c.exStyleWanted);
    EXPECT_TRUE(IsWindowVisible(control));
  }
  EXPECT_EQ(toolkit.ControlWindow(3), nullptr);
  EXPECT_FALSE(toolkit.IsChecked(kBox));
}

TEST_F(ToolkitTest, ListKeepsRowsInTheOrderAppended) {
  for (const char16_t* row : {u"b.htm", u"a.htm", u"C:\\x\\caf\u00e9.html"}) toolkit.AppendRow(kList, row);
  toolkit.AppendRow(kList, Text(u"cut\0here", 8));  // shown up to its first zero
  EXPECT_EQ(toolkit.RowCount(kList), 4);
  EXPECT_EQ(toolkit.RowText(kList, 0), u"b.htm");
  EXPECT_EQ(toolkit.RowText(kList, 2), u"C:\\x\\caf\u00e9.html");
  EXPECT_EQ(toolkit.RowText(kList, 3), u"cut");
  EXPECT_EQ(toolkit.RowText(kList, 4), u"");
  EXPECT_EQ(toolkit.RowText(kList, -1), u"");
  toolkit.RemoveRow(kList, 0);
  EXPECT_EQ(toolkit.RowCount(kList), 3);
  EXPECT_EQ(toolkit.RowText(kList, 0), u"a.htm");
}

// The system shows the scroll bar, and sets WS_VSCROLL, only once the rows overflow.
TEST_F(ToolkitTest, ListScrollsOnlyWhenItsRowsOverflow) {
  const HWND list = toolkit.ControlWindow(kList);
  toolkit.AppendRow(kList, u"one row");
  EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
  while (toolkit.RowCount(kList) < 100) toolkit.AppendRow(kList, u"row");
  EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, WS_VSCROLL);
}

TEST_F(ToolkitTest, SelectingARowThatDoesNotExistLeavesNothingSelected) {
  for (const char16_t* row : {u"0", u"1", u"2"}) toolkit.AppendRow(kList, row);
  EXPECT_EQ(toolkit.SelectedRow(kList), -1);
  struct Case {
    int select;
    int selected;
  };
  for (const Case c : {Case{1, 1}, Case{3, -1}, Case{2, 2}, Case{-1, -1}, Case{0, 0}, Case{-7, -1}}) {
    toolkit.SelectRow(kList, 1);  // something selected before each case
    toolkit.SelectRow(kList, c.select);
    EXPECT_EQ(toolkit.SelectedRow(kList), c.selected) << "select " << c.select;
  }
  toolkit.RemoveRow(kList, 0);
  EXPECT_EQ(toolkit.SelectedRow(kList), -1);
}

TEST_F(ToolkitTest, ClicksOnTheButtonsAreControlEventsUnderTheirNumbers) {
  struct Case {
    int control;
    bool checkedAfter;
  };
  for (const Case c : {Case{kButton, false}, Case{kBox, true}, Case{kButton, true}, Case{kBox, false}}) {
    SendMessageW(toolkit.ControlWindow(c.control), BM_CLICK, 0, 0);
    // The list reports losing the keyboard to the button first.
    EventKind kind;
    while ((kind = toolkit.TakeEvent()) == EventKind::Control && toolkit.LastEventControl() == kList) {
    }
    EXPECT_EQ(kind, EventKind::Control);
    EXPECT_EQ(toolkit.LastEventControl(), c.control);
    EXPECT_EQ(toolkit.IsChecked(kBox), c.checkedAfter);
  }
}

TEST_F(ToolkitTest, NothingPendingIsNoneAndAnyOtherMessageIsOther) {
  EXPECT_EQ(TakeAsAPassWould(toolkit), EventKind::None);
  PostMessageW(Main(), WM_USER + 7, 0, 0);
  EXPECT_EQ(TakeAsAPassWould(toolkit), EventKind::Other);
  EXPECT_EQ(TakeAsAPassWould(toolkit), EventKind::None);
  PostMessageW(Main(), WM_USER + 7, 0, 0);
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Other);
}

// The close button (SC_CLOSE from the caption or system menu), WM_CLOSE itself,
// and a WM_QUIT posted to the thread: each asks the loop to end, and the window
// stays until the toolkit goes.
TEST_F(ToolkitTest, CloseRequestsLeaveTheWindowStanding) {
  struct Case {
    const char* name;
    HWND window;
    UINT message;
    WPARAM wParam;
  };
  for (const bool wait : {true, false}) {
    for (const Case& c : {Case{"SC_CLOSE", Main(), WM_SYSCOMMAND, SC_CLOSE}, Case{"WM_CLOSE", Main(), WM_CLOSE, 0},
                          Case{"WM_QUIT", nullptr, WM_QUIT, 0}}) {
      SCOPED_TRACE(testing::Message() << c.name << (wait ? " waited for" : " taken"));
      PostMessageW(c.window, c.message, c.wParam, 0);
      EventKind kind = wait ? toolkit.WaitForEvent() : TakeAsAPassWould(toolkit);
      EXPECT_EQ(kind, EventKind::CloseRequest);
      EXPECT_TRUE(IsWindowVisible(Main()));
      Drain();
    }
  }
}

struct DropCase {
  const char* name;
  bool files;  // CF_HDROP; otherwise text only
  std::vector<Text> paths;
  DWORD allowed;
  DWORD entered;  // offered while dragging
  DWORD dropped;  // chosen at the drop
};

class DropTargetTest : public ToolkitTest, public testing::WithParamInterface<DropCase> {};

TEST_P(DropTargetTest, AcceptsFilesOnlyAndOnlyAsACopy) {
  const DropCase& c = GetParam();
  IDropTarget* target = toolkit.FileDropTarget();
  ASSERT_NE(target, nullptr);
  ComRef<IDataObject> data;
  data.Adopt(c.files ? TestDataObject::Files(c.paths)
                     : TestDataObject::Create(CF_UNICODETEXT, std::string("a\0\0\0", 4)));
  const DropEffects effects = DragAndDrop(*target, *data.Get(), c.allowed);
  EXPECT_EQ(effects.entered, c.entered);
  EXPECT_EQ(effects.dropped, c.dropped);
  if (c.dropped == DROPEFFECT_NONE) {
    // A source that drops anyway gets nothing either.
    DWORD effect = c.allowed;
    target->Drop(data.Get(), 0, {10, 10}, &effect);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    EXPECT_EQ(Drain(), std::vector<EventKind>{});
    return;
  }
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Drop);
  Text joined;
  for (const Text& path : c.paths) joined += (joined.empty() ? u"" : u"\n") + path;
  EXPECT_EQ(toolkit.LastDropText(), joined);
}

const Text kFolder = u"C:\\some folder";
const Text kPage = u"Z:\\tmp\\caf\u00e9 \u20ac.htm";

INSTANTIATE_TEST_SUITE_P(
    Win32Toolkit, DropTargetTest,
    testing::Values(DropCase{"OneFile", true, {kPage}, DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_COPY},
                    DropCase{"FilesAndAFolder",
                             true,
                             {kPage, kFolder, u"C:\\b.html"},
                             DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                             DROPEFFECT_COPY,
                             DROPEFFECT_COPY},
                    DropCase{"MoveOnly", true, {kPage}, DROPEFFECT_MOVE, DROPEFFECT_NONE, DROPEFFECT_NONE},
                    DropCase{"LinkOnly", true, {kPage}, DROPEFFECT_LINK, DROPEFFECT_NONE, DROPEFFECT_NONE},
                    DropCase{"TextNotFiles", false, {}, DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_NONE},
                    // The format is there but names nothing: no empty row may come of it.
                    DropCase{"NoFileNamed", true, {}, DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_NONE},
                    // Every row is a full path: a line break would split one into two, the second relative.
                    // Such a drag is refused as it enters, so that its source shows it was not taken.
                    DropCase{"NameWithALineBreak",
                             true,
                             {kPage, u"C:\\notes\nold.htm"},
                             DROPEFFECT_COPY,
                             DROPEFFECT_NONE,
                             DROPEFFECT_NONE},
                    DropCase{"RelativeName", true, {u"old.htm"}, DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_NONE}),
    [](const auto& info) { return std::string(info.param.name); });

// A drag welcome as it entered, dropped once a pass has started, is refused at
// the drop: the pass would use it up unseen. The loop's next wait takes drops again.
TEST_F(ToolkitTest, DropMadeOncePassHasStartedIsRefused) {
  IDropTarget& target = *toolkit.FileDropTarget();
  ComRef<IDataObject> data;
  data.Adopt(TestDataObject::Files({kPage}));
  const POINTL point{10, 10};
  DWORD entered = DROPEFFECT_COPY;
  target.DragEnter(data.Get(), MK_LBUTTON, point, &entered);
  EXPECT_EQ(entered, DROPEFFECT_COPY);
  EXPECT_EQ(TakeAsAPassWould(toolkit), EventKind::None);
  DWORD over = DROPEFFECT_COPY;
  target.DragOver(MK_LBUTTON, point, &over);
  EXPECT_EQ(over, DROPEFFECT_NONE);
  DWORD dropped = DROPEFFECT_COPY;
  target.Drop(data.Get(), 0, point, &dropped);
  EXPECT_EQ(dropped, DROPEFFECT_NONE);
  EXPECT_EQ(Drain(), std::vector<EventKind>{});

  WaitAsTheLoopDoes();
  EXPECT_EQ(DragAndDrop(target, *data.Get(), DROPEFFECT_COPY).dropped, DROPEFFECT_COPY);
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Drop);
}

// A drop's rows are appended with the list's drawing held, and the list shows
// them all, its scroll bar reaching the last, once the next event is asked for.
TEST_F(ToolkitTest, ADropsRowsAreShownOnceTheyAreAllIn) {
  const HWND list = toolkit.ControlWindow(kList);
  ComRef<IDataObject> data;
  data.Adopt(TestDataObject::Files({kPage}));
  DragAndDrop(*toolkit.FileDropTarget(), *data.Get(), DROPEFFECT_COPY);
  ASSERT_EQ(toolkit.WaitForEvent(), EventKind::Drop);
  for (int row = 0; row < 3000; ++row) toolkit.AppendRow(kList, u"C:\\pages\\" + DecimalText(row) + u".htm");
  toolkit.TakeEvent();
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE;
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &scroll));
  EXPECT_EQ(scroll.nMax, 2999);
  EXPECT_EQ(toolkit.RowText(kList, 2999), u"C:\\pages\\2999.htm");
}

TEST_F(ToolkitTest, FileDropsAreRegisteredOnTheList) {
  ComRef<IDataObject> data;
  data.Adopt(TestDataObject::Files({kPage}));
  // A second registration on the same window is refused: the list has one already.
  EXPECT_EQ(RegisterDragDrop(toolkit.ControlWindow(kList), toolkit.FileDropTarget()), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(RegisterDragDrop(toolkit.ControlWindow(kButton), toolkit.FileDropTarget()), S_OK);
  RevokeDragDrop(toolkit.ControlWindow(kButton));
}

// What a drag met while a message box was up, tried from within the box's own
// loop once the box is on screen; then the box is closed.
struct DragDuringBox {
  IDropTarget* target;
  IDataObject* data;
  DWORD entered = DROPEFFECT_COPY;
  bool tried = false;
};
DragDuringBox duringBox;

void CALLBACK TryDragDuringBox(HWND, UINT, UINT_PTR, DWORD) {
  const HWND box = MessageBoxOf(GetCurrentThreadId());
  if (!box || std::exchange(duringBox.tried, true)) return;
  duringBox.target->DragEnter(duringBox.data, MK_LBUTTON, {10, 10}, &duringBox.entered);
  duringBox.target->DragLeave();
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

// A drag made while a message box is up is refused as it enters: the box has
// the window, and the drop would be used up unseen. Once the loop waits again
// a drag is welcome.
TEST_F(ToolkitTest, DragWhileAMessageBoxIsUpIsRefusedAsItEnters) {
  ComRef<IDataObject> data;
  data.Adopt(TestDataObject::Files({kPage}));
  duringBox = {toolkit.FileDropTarget(), data.Get()};
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, TryDragDuringBox);
  toolkit.ShowMessageBox(u"Error", u"can't open \r\nC:\\x.htm");
  KillTimer(nullptr, timer);
  ASSERT_TRUE(duringBox.tried) << "the box was never seen";
  EXPECT_EQ(duringBox.entered, DROPEFFECT_NONE);

  Drain();  // the list's notifications as the box came and went
  WaitAsTheLoopDoes();
  EXPECT_EQ(DragAndDrop(*toolkit.FileDropTarget(), *data.Get(), DROPEFFECT_COPY).dropped, DROPEFFECT_COPY);
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Drop);
}

// The box is modal either way; owned by the main window only when that window is
// in front, task-modal otherwise, so that every window of the thread is disabled.
TEST_F(ToolkitTest, MessageBoxIsOwnedOnlyWhenTheMainWindowIsInFront) {
  OtherWindow other;
  for (const bool mainInFront : {true, false}) {
    SCOPED_TRACE(mainInFront ? "main window in front" : "another window in front");
    ASSERT_TRUE(BringToFront(mainInFront ? Main() : other.Get()));
    MessageBoxSeen seen;
    bool mainEnabled = true, otherEnabled = true;
    std::thread user([&] {
      seen = WaitForMessageBox(GetWindowThreadProcessId(Main(), nullptr));
      mainEnabled = IsWindowEnabled(Main());
      otherEnabled = IsWindowEnabled(other.Get());
      if (seen.box) CloseMessageBox(seen.box);
    });
    toolkit.ShowMessageBox(u"Error", u"can't open \r\nC:\\x.htm");
    user.join();
    ASSERT_NE(seen.box, nullptr) << "no message box appeared";
    EXPECT_EQ(seen.title, u"Error");
    EXPECT_EQ(seen.text, u"can't open \r\nC:\\x.htm");
    EXPECT_EQ(seen.owner, mainInFront ? Main() : nullptr);
    EXPECT_FALSE(mainEnabled);
    EXPECT_EQ(otherEnabled, mainInFront);
    EXPECT_TRUE(IsWindowEnabled(Main()));
  }
}

// Each key as GetAsyncKeyState reads it, but only while the main window is in
// front: a press in another window neither counts there nor after the switch.
TEST_F(ToolkitTest, KeysCountOnlyWhileTheMainWindowIsInFront) {
  OtherWindow other;
  for (const Key key : {Key::Escape, Key::Delete}) {
    const WORD vk = static_cast<WORD>(key);
    SCOPED_TRACE(vk);
    ASSERT_TRUE(BringToFront(Main()));
    SendKey(vk, true);
    EXPECT_EQ(toolkit.PollKey(key), kKeyPressedSinceLastPoll);
    EXPECT_EQ(toolkit.PollKey(key), 0x8000);  // still down, no fresh press
    SendKey(vk, false);
    EXPECT_EQ(toolkit.PollKey(key), 0);

    ASSERT_TRUE(BringToFront(other.Get()));
    SendKey(vk, true);
    EXPECT_EQ(toolkit.PollKey(key), 0);
    SendKey(vk, false);

    SendKey(vk, true);  // pressed elsewhere and still down when the main window comes up
    ASSERT_TRUE(BringToFront(Main()));
    Drain();
    EXPECT_EQ(toolkit.PollKey(key), 0x8000);
    SendKey(vk, false);
    Drain();
  }
}

// Keys typed at the window, as the keyboard sends them; the events they made.
class KeyboardTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    ASSERT_TRUE(BringToFront(Main()));
    Drain();
  }
  // The buttons (Go, the box) whose events the key made; the list's events as
  // the focus comes and goes are none of them.
  std::vector<int> Type(WORD virtualKey, bool shift = false) {
    if (shift) SendKey(VK_SHIFT, true);
    SendKey(virtualKey, true);
    SendKey(virtualKey, false);
    if (shift) SendKey(VK_SHIFT, false);
    std::vector<int> pressed;
    for (int i = 0; i < 1000; ++i) {
      const EventKind kind = TakeAsAPassWould(toolkit);
      if (kind == EventKind::None) break;
      if (kind == EventKind::Control && toolkit.LastEventControl() != kList)
        pressed.push_back(toolkit.LastEventControl());
    }
    return pressed;
  }
  // The control with the focus by its number; -1 for none of them.
  int Focused() const {
    for (const int control : {kList, kButton, kBox}) {
      if (GetFocus() == toolkit.ControlWindow(control)) return control;
    }
    return -1;
  }
  // Tabs from wherever the focus is until it is on `control`.
  bool FocusByTab(int control) {
    for (int i = 0; i < 4 && Focused() != control; ++i) Type(VK_TAB);
    return Focused() == control;
  }
};

TEST_F(KeyboardTest, TabAndShiftTabMoveAVisibleFocusRoundTheControls) {
  const std::vector<int> none;
  EXPECT_EQ(Focused(), kList);  // from the start, so that Down and Delete work at once
  for (const int control : {kButton, kBox, kList, kButton}) {
    EXPECT_EQ(Type(VK_TAB), none);
    EXPECT_EQ(Focused(), control);
  }
  for (const int control : {kList, kBox, kButton, kList}) {
    EXPECT_EQ(Type(VK_TAB, true), none);
    EXPECT_EQ(Focused(), control);
  }
  // Drawn: no state of the window hides the focus once the keyboard moved it.
  EXPECT_EQ(SendMessageW(toolkit.ControlWindow(kBox), WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS, 0);
  EXPECT_FALSE(toolkit.IsChecked(kBox));
}

TEST_F(KeyboardTest, SpacePressesTheFocusedButtonAndTicksTheFocusedBox) {
  struct Case {
    int control;
    bool checkedAfter;
  };
  for (const Case c : {Case{kButton, false}, Case{kBox, true}, Case{kButton, true}, Case{kBox, false}}) {
    SCOPED_TRACE(c.control);
    ASSERT_TRUE(FocusByTab(c.control));
    EXPECT_EQ(Type(VK_SPACE), std::vector<int>{c.control});
    EXPECT_EQ(toolkit.IsChecked(kBox), c.checkedAfter);
  }
}

// Go is control 1, IDOK, and the box control 2, IDCANCEL: a dialog manager
// would turn Enter into a click of Go and Escape into one of the box.
TEST_F(KeyboardTest, EnterAndEscapePressNothingWhereverTheFocusIs) {
  for (const int control : {-1, kList, kButton, kBox}) {
    SCOPED_TRACE(control);
    if (control != -1) {
      ASSERT_TRUE(FocusByTab(control));
    }
    for (const WORD key : {VK_RETURN, VK_ESCAPE}) {
      EXPECT_EQ(Type(key), std::vector<int>{}) << "key " << key;
      EXPECT_FALSE(toolkit.IsChecked(kBox));
    }
  }
}

TEST(Win32ToolkitLifetime, EachToolkitOpensItsWindowAndTakesEverythingWithIt) {
  for (int round = 0; round < 2; ++round) {
    HWND window = nullptr;
    {
      Win32Toolkit toolkit;
      ASSERT_TRUE(CreateWindowAndControls(toolkit)) << "round " << round;
      window = toolkit.MainWindow();
    }
    EXPECT_FALSE(IsWindow(window));
    // OLE was undone: the thread is free to join another apartment.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }
}

}  // namespace
