// The program's own code in a real window: RunMainWindow on the Win32 toolkit
// on this thread, while a second thread plays the user: files dropped through
// the registered drop target, clicks and keys through SendInput, message boxes
// read off the screen and closed. Real files are converted in place.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "main_window.h"
#include "shell/win32_gui.h"
#include "support/scratch.h"
#include "toolkit_win32.h"
#include "work/pass_kinds.h"

namespace {

const std::string kUtf8Page = "caf\xC3\xA9 \xE2\x82\xAC";  // "café €"
const std::string kUtf8Other = "na\xC3\xAFve";             // "naïve"

// What a page becomes in the ANSI code page. Under this Wine that is
// Windows-1252, whose bytes are spelt out; elsewhere the system's own
// conversion says what they are.
std::string InAnsi(std::string_view windows1252, const wchar_t* text) {
  if (GetACP() == 1252) return std::string(windows1252);
  char bytes[64];
  const int count = WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  return std::string(bytes, count > 0 ? count - 1 : 0);
}

// Runs functions on the thread that created it, from any other thread: what a
// sent message does, which the program's loop handles inside its own waits.
class GuiThreadHop {
 public:
  GuiThreadHop() : window_(CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {
    SetWindowLongPtrW(window_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Procedure));
  }
  void Run(const std::function<void()>& work) const {
    SendMessageW(window_.get(), WM_APP, 0, reinterpret_cast<LPARAM>(&work));
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  WindowHandle window_;
};

// The user at the program's window, on a thread of its own.
class User {
 public:
  User(Win32Toolkit& toolkit, const GuiThreadHop& hop, DWORD guiThread, const std::atomic<bool>& running)
      : toolkit_(toolkit), hop_(hop), guiThread_(guiThread), running_(running) {}

  // Finds the window by its title, as the program opens it, and its controls
  // once they are all there.
  bool FindProgram() {
    return WaitUntil([&] {
      EnumThreadWindows(guiThread_, IsProgramWindow, reinterpret_cast<LPARAM>(&main_));
      list_ = FindWindowExW(main_, nullptr, L"ListBox", nullptr);
      go_ = FindWindowExW(main_, nullptr, L"Button", L"Go");
      libraryBox_ = FindWindowExW(main_, nullptr, L"Button", L"use Tessaline librariies");
      return main_ && list_ && go_ && libraryBox_;
    });
  }

  HWND Main() const { return main_; }
  HWND Go() const { return go_; }
  HWND LibraryBox() const { return libraryBox_; }
  bool Running() const { return running_; }
  DWORD GuiThread() const { return guiThread_; }

  // Drops files and folders on the list as a file manager would; the effect chosen.
  DWORD Drop(const std::vector<Text>& paths) {
    DWORD effect = DROPEFFECT_NONE;
    hop_.Run([&] {
      ComRef<IDataObject> data;
      data.Adopt(TestDataObject::Files(paths));
      effect = DragAndDrop(*toolkit_.FileDropTarget(), *data.Get(), DROPEFFECT_COPY | DROPEFFECT_MOVE).dropped;
    });
    return effect;
  }

  int RowCount() const { return static_cast<int>(Ask(list_, LB_GETCOUNT)); }
  int SelectedRow() const { return static_cast<int>(Ask(list_, LB_GETCURSEL)); }
  void SelectRow(int row) const { Ask(list_, LB_SETCURSEL, row); }
  void ClickRow(int row) const {
    RECT area{};
    Ask(list_, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&area));
    POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    ClientToScreen(list_, &centre);
    ClickAt(centre);
  }
  void Click(HWND control) const { ClickCentre(control); }
  bool Ticked() const { return Ask(libraryBox_, BM_GETCHECK) == BST_CHECKED; }
  Text Title() const { return WindowText(main_); }

  // Brings the window to the front and lets the program take in its activation,
  // as a person does before typing; keys held down since before then don't count.
  bool Activate() const {
    if (!BringToFront(main_)) return false;
    Settle();
    return true;
  }

  // Taps the key until `acted`. Each press is held until the program has polled
  // it afresh on a message of its own: under Wine a key poll within 50 ms of the
  // previous one reads the thread's cached state, so the poll on the key-down
  // message can miss the press. One press at a time, each taken in before the
  // next, so that however slowly the program runs, a press acts at most once.
  bool PressKeyUntil(WORD virtualKey, const std::function<bool()>& acted) const {
    return WaitUntil([&] {
      SendKey(virtualKey, true);
      Sleep(60);
      PostMessageW(main_, WM_NULL, 0, 0);
      Settle();
      SendKey(virtualKey, false);
      Settle();
      return acted();
    });
  }

  // Returns once the program's loop has gone round for every message it had,
  // so that whatever it polls has been polled.
  void Settle() const {
    for (int round = 0; round < 500; ++round) {
      bool idle = false;
      hop_.Run([&] { idle = HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0; });
      if (idle) break;
      Sleep(2);
    }
    hop_.Run([] {});
  }

  // Ends the program whatever state the script left it in: boxes closed, then
  // the window asked to close until the loop has ended.
  void EndProgram() const {
    WaitUntil([&] {
      if (!running_) return true;
      const MessageBoxSeen box = WaitForMessageBox(guiThread_, 0);
      if (box.box) CloseMessageBox(box.box);
      PostMessageW(main_, WM_CLOSE, 0, 0);
      return !running_;
    });
  }

 private:
  static BOOL CALLBACK IsProgramWindow(HWND window, LPARAM found) {
    if (!IsWindowVisible(window) || WindowText(window) != kProgramTitle) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  LRESULT Ask(HWND control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(control, message, wParam, lParam, SMTO_NORMAL, kPatience, &result);
    return static_cast<LRESULT>(result);
  }

  Win32Toolkit& toolkit_;
  const GuiThreadHop& hop_;
  DWORD guiThread_;
  const std::atomic<bool>& running_;
  HWND main_ = nullptr;
  HWND list_ = nullptr;
  HWND go_ = nullptr;
  HWND libraryBox_ = nullptr;
};

// RunMainWindow on this thread with `toolkit`, `script` acting as the user; the
// toolkit is left as the loop left it, for the test to look at.
int RunWithUser(Win32Toolkit& toolkit, const std::function<void(User&)>& script) {
  const GuiThreadHop hop;
  std::atomic<bool> running{true};
  std::atomic<bool> userDone{false};
  const DWORD guiThread = GetCurrentThreadId();
  std::thread player([&] {
    User user(toolkit, hop, guiThread, running);
    if (user.FindProgram()) {
      script(user);
    } else {
      ADD_FAILURE() << "the program's window or its controls never appeared";
    }
    user.EndProgram();
    userDone = true;
  });
  const int exitCode = RunMainWindow(toolkit);
  running = false;
  // The user may be waiting on this thread (a hop, a row count) while it winds up.
  WaitUntil([&] { return userDone.load(); });
  player.join();
  return exitCode;
}

std::vector<Text> Rows(Win32Toolkit& toolkit) {
  std::vector<Text> rows;
  for (int row = 0; row < toolkit.RowCount(0); ++row) rows.push_back(toolkit.RowText(0, row));
  return rows;
}

TEST(ProgramWindow, DroppedFilesAndFoldersBecomeRowsAndEscapeEnds) {
  ScratchDir scratch;
  const Text page = scratch.Join(u"a.htm"), notes = scratch.Join(u"b.txt"), site = scratch.Join(u"site");
  ASSERT_TRUE(WriteBytes(page, kUtf8Page) && WriteBytes(notes, "x") && MakeDirectory(site));
  ASSERT_TRUE(WriteBytes(JoinPath(site, u"index.html"), kUtf8Page) && WriteBytes(JoinPath(site, u"notes.txt"), "x"));
  Win32Toolkit toolkit;
  bool ended = false;
  const int exitCode = RunWithUser(toolkit, [&](User& user) {
    EXPECT_EQ(user.Drop({page, notes, site}), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_TRUE(WaitUntil([&] { return user.RowCount() == 3; })) << "the drop left " << user.RowCount() << " rows";
    ASSERT_TRUE(user.Activate());
    ended = user.PressKeyUntil(VK_ESCAPE, [&] { return !user.Running(); });
  });
  EXPECT_TRUE(ended) << "Escape did not end the program";
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Rows(toolkit), (std::vector<Text>{page, notes, JoinPath(site, u"index.html")}));
}

TEST(ProgramWindow, DeleteRemovesTheClickedRowAndTheCloseButtonEnds) {
  const std::vector<Text> paths = {u"C:\\nowhere\\0.htm", u"C:\\nowhere\\1.htm", u"C:\\nowhere\\2.htm"};
  Win32Toolkit toolkit;
  bool ended = false;
  const int exitCode = RunWithUser(toolkit, [&](User& user) {
    user.Drop(paths);
    ASSERT_TRUE(WaitUntil([&] { return user.RowCount() == 3; }));
    ASSERT_TRUE(user.Activate());
    user.ClickRow(1);
    ASSERT_TRUE(WaitUntil([&] { return user.SelectedRow() == 1; })) << "the click did not select the row";
    EXPECT_TRUE(user.PressKeyUntil(VK_DELETE, [&] { return user.RowCount() == 2; })) << "Delete did not act";
    EXPECT_EQ(user.SelectedRow(), 1);  // the next row, ready for another Delete
    // What the caption's close button and the system menu's Close send.
    PostMessageW(user.Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ended = WaitUntil([&] { return !user.Running(); });
  });
  EXPECT_TRUE(ended) << "the close button did not end the program";
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(IsWindow(toolkit.MainWindow()));  // closing only asks; the toolkit takes the window down
  EXPECT_EQ(Rows(toolkit), (std::vector<Text>{paths[0], paths[2]}));
}

// Go with the box as the user left it: the manual pass (unticked) or the library
// pass (ticked). The middle file is missing: its box is read and closed, and the
// files on either side are converted all the same.
struct PassCase {
  const char* name;
  bool ticked;
  Text boxTitle;
  Text boxText;
  // The title while the box is up: the last step of the file before in the
  // manual pass, the missing file's path in the library pass.
  bool titleIsPath;
};

class Pass : public testing::TestWithParam<PassCase> {};

TEST_P(Pass, ConvertsEveryListedFileAndReportsTheMissingOne) {
  const PassCase& c = GetParam();
  ScratchDir scratch;
  const Text first = scratch.Join(u"first.htm"), missing = scratch.Join(u"missing.htm"),
             last = scratch.Join(u"last.htm");
  ASSERT_TRUE(WriteBytes(first, kUtf8Page) && WriteBytes(last, kUtf8Other));
  Win32Toolkit toolkit;
  MessageBoxSeen box;
  Text titleDuringBox, titleAfter;
  const int exitCode = RunWithUser(toolkit, [&](User& user) {
    user.Drop({first, missing, last});
    ASSERT_TRUE(WaitUntil([&] { return user.RowCount() == 3; }));
    ASSERT_TRUE(user.Activate());
    if (c.ticked) {
      user.Click(user.LibraryBox());
      ASSERT_TRUE(WaitUntil([&] { return user.Ticked(); })) << "the click did not tick the box";
    }
    user.Click(user.Go());
    box = WaitForMessageBox(user.GuiThread());
    ASSERT_NE(box.box, nullptr) << "no message box for the missing file";
    titleDuringBox = user.Title();
    EXPECT_TRUE(CloseMessageBox(box.box));
    WaitUntil([&] { return user.Title() == kProgramTitle; });
    titleAfter = user.Title();
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(box.title, c.boxTitle);
  EXPECT_EQ(box.text, c.boxText + missing);
  EXPECT_EQ(box.owner, toolkit.MainWindow());
  EXPECT_EQ(titleDuringBox, c.titleIsPath ? missing : Text(u"first.htm:9/9"));
  EXPECT_EQ(titleAfter, kProgramTitle);
  EXPECT_EQ(ReadBytes(first), InAnsi("caf\xE9 \x80", L"caf\u00e9 \u20ac"));
  EXPECT_EQ(ReadBytes(last), InAnsi("na\xEFve", L"na\u00efve"));
  EXPECT_EQ(ReadBytes(missing), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(ProgramWindow, Pass,
                         testing::Values(PassCase{"Manual", false, kManual.boxTitle, kManual.unreadable, false},
                                         PassCase{"Library", true, kLibrary.boxTitle, kLibrary.unreadable, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A key pressed while another program's window is in front acts neither then
// (the loop polls it on a message of its own) nor when the user comes back to
// the program with the key still down; pressed in the program's window it acts.
struct ForeignKeyCase {
  const char* name;
  WORD key;
  bool polledInBackground;
};

class ForeignKey : public testing::TestWithParam<ForeignKeyCase> {};

TEST_P(ForeignKey, ActsOnlyWhenPressedInTheProgramsWindow) {
  const ForeignKeyCase& c = GetParam();
  const std::vector<Text> paths = {u"C:\\nowhere\\0.htm", u"C:\\nowhere\\1.htm"};
  Win32Toolkit toolkit;
  bool stillRunning = false, actedInFront = false;
  int rowsAfterForeignKey = -1;
  RunWithUser(toolkit, [&](User& user) {
    const OtherWindow other;
    user.Drop(paths);
    ASSERT_TRUE(WaitUntil([&] { return user.RowCount() == 2; }));
    user.SelectRow(0);
    ASSERT_TRUE(BringToFront(other.Get()));
    // Each step waits out Wine's 50 ms key-state cache, so that every poll below
    // asks the system afresh.
    const auto pollSoon = [&] {
      Sleep(60);
      PostMessageW(user.Main(), WM_NULL, 0, 0);  // a message of the program's own
      user.Settle();
    };
    SendKey(c.key, true);
    if (c.polledInBackground) pollSoon();
    Sleep(60);
    ASSERT_TRUE(user.Activate());
    pollSoon();
    SendKey(c.key, false);
    user.Settle();
    stillRunning = user.Running();
    rowsAfterForeignKey = user.RowCount();
    ASSERT_TRUE(user.Activate());
    actedInFront = user.PressKeyUntil(c.key, [&] { return !user.Running() || user.RowCount() == 1; });
  });
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(rowsAfterForeignKey, 2);
  EXPECT_TRUE(actedInFront) << "the key did nothing even in the program's window";
}

INSTANTIATE_TEST_SUITE_P(ProgramWindow, ForeignKey,
                         testing::Values(ForeignKeyCase{"DeletePolledInBackground", VK_DELETE, true},
                                         ForeignKeyCase{"DeleteHeldIntoActivation", VK_DELETE, false},
                                         ForeignKeyCase{"EscapePolledInBackground", VK_ESCAPE, true},
                                         ForeignKeyCase{"EscapeHeldIntoActivation", VK_ESCAPE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window worked from the keyboard alone: Tab and Space tick the box and
// press Go, and the focus is where it was once the pass's message box is
// closed and after another program was in front. Enter on Go starts nothing, though Go is IDOK: the page is converted
// once, by Space, as the library pass with the box ticked.
TEST(ProgramWindow, TabAndSpaceTickTheBoxAndPressGoAndEnterStartsNothing) {
  ScratchDir scratch;
  const Text page = scratch.Join(u"page.htm"), missing = scratch.Join(u"missing.htm");
  ASSERT_TRUE(WriteBytes(page, kUtf8Page));
  Win32Toolkit toolkit;
  bool enterStartedNothing = false, ticked = false, focusKept = false;
  MessageBoxSeen box;
  RunWithUser(toolkit, [&](User& user) {
    user.Drop({page, missing});
    ASSERT_TRUE(WaitUntil([&] { return user.RowCount() == 2; }));
    ASSERT_TRUE(user.Activate());
    const auto focused = [&] {
      GUITHREADINFO info{};
      info.cbSize = sizeof info;
      GetGUIThreadInfo(user.GuiThread(), &info);
      return info.hwndFocus;
    };
    const auto type = [&](WORD key, bool shift = false) {
      if (shift) SendKey(VK_SHIFT, true);
      SendKey(key, true);
      SendKey(key, false);
      if (shift) SendKey(VK_SHIFT, false);
      user.Settle();
    };
    const auto tabTo = [&](HWND control, bool shift) {
      for (int i = 0; i < 4 && focused() != control; ++i) type(VK_TAB, shift);
      return focused() == control;
    };
    ASSERT_TRUE(tabTo(user.Go(), false)) << "Tab never reached Go";
    type(VK_RETURN);
    enterStartedNothing =
        user.Title() == kProgramTitle && ReadBytes(page) == kUtf8Page && !WaitForMessageBox(user.GuiThread(), 500).box;
    ASSERT_TRUE(tabTo(user.LibraryBox(), false)) << "Tab never reached the box";
    type(VK_SPACE);
    ticked = user.Ticked();
    ASSERT_TRUE(tabTo(user.Go(), true)) << "Shift+Tab never reached Go";
    type(VK_SPACE);
    box = WaitForMessageBox(user.GuiThread());
    ASSERT_NE(box.box, nullptr) << "Space on Go started no pass";
    EXPECT_TRUE(CloseMessageBox(box.box));
    WaitUntil([&] { return user.Title() == kProgramTitle && focused() == user.Go(); });
    const OtherWindow other;
    ASSERT_TRUE(BringToFront(other.Get()));
    ASSERT_TRUE(user.Activate());
    focusKept = WaitUntil([&] { return focused() == user.Go(); }, 1000);
  });
  EXPECT_TRUE(enterStartedNothing) << "Enter on Go started a pass";
  EXPECT_TRUE(ticked) << "Space on the box did not tick it";
  EXPECT_EQ(box.title, kLibrary.boxTitle);
  EXPECT_TRUE(focusKept) << "the focus was not back on Go after another window was in front";
  EXPECT_EQ(ReadBytes(page), InAnsi("caf\xE9 \x80", L"caf\u00e9 \u20ac"));
}

}  // namespace
