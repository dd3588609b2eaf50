// The Qt toolkit on real widgets under the offscreen platform: drags, clicks,
// keys and message boxes are delivered as Qt events, files are real.
#include "toolkit_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "main_window.h"
#include "native_path_posix.h"
#include "support/scratch.h"
#include "work/pass_kinds.h"

namespace {

// One application for the whole run, as in the program.
class QtApplication : public testing::Environment {
 public:
  void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "toolkit_qt";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};
const testing::Environment* const kApplication = testing::AddGlobalTestEnvironment(new QtApplication);

const std::string kUtf8 = "caf\xC3\xA9 \xE2\x82\xAC";
const std::string kAnsi = "caf\xE9 \x80";

Text ToText(const QString& string) {
  return Text(reinterpret_cast<const char16_t*>(string.constData()), static_cast<std::size_t>(string.size()));
}

QWidget* ProgramWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->findChild<QListWidget*>()) return widget;
  }
  return nullptr;
}
QListWidget* FileList() { return ProgramWindow()->findChild<QListWidget*>(); }
QPushButton* GoButton() { return ProgramWindow()->findChild<QPushButton*>(); }
QCheckBox* LibraryBox() { return ProgramWindow()->findChild<QCheckBox*>(); }
QMessageBox* ModalBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }
Text ShownTitle() { return ToText(ProgramWindow()->windowHandle()->title()); }

// A text/uri-list as file managers write it: each path's bytes percent-encoded,
// whether or not they are UTF-8.
std::unique_ptr<QMimeData> FileUrls(const std::vector<Text>& paths) {
  QByteArray list;
  for (const Text& path : paths) {
    std::string bytes;
    EXPECT_TRUE(NativePathOf(path, bytes));
    list += "file://" + QByteArray::fromStdString(bytes).toPercentEncoding("/") + "\r\n";
  }
  auto mime = std::make_unique<QMimeData>();
  mime->setData("text/uri-list", list);
  return mime;
}

struct DragOutcome {
  bool enterAccepted = false;
  bool moveAccepted = false;
  bool dropAccepted = false;
  Qt::DropAction action = Qt::IgnoreAction;
};

// A whole drag as the window system delivers it: to the window, at a point in it,
// for Qt to find the widget there that takes drops.
DragOutcome DragOnto(const QMimeData& mime, QPoint at, Qt::DropActions actions) {
  QWindow* window = ProgramWindow()->windowHandle();
  DragOutcome outcome;
  QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QCoreApplication::sendEvent(window, &enter);
  outcome.enterAccepted = enter.isAccepted();
  QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  move.setAccepted(enter.isAccepted());
  QCoreApplication::sendEvent(window, &move);
  outcome.moveAccepted = move.isAccepted();
  if (!move.isAccepted()) {  // the window system drops only where the drag was welcome
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
    return outcome;
  }
  QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
  drop.ignore();
  QCoreApplication::sendEvent(window, &drop);
  outcome.dropAccepted = drop.isAccepted();
  outcome.action = drop.dropAction();
  return outcome;
}

DragOutcome DragOntoList(const QMimeData& mime, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
  return DragOnto(mime, QPoint(320, 200), actions);
}

// A click on Go as the window system delivers it, subject to modal boxes.
void ClickGo() { QTest::mouseClick(ProgramWindow()->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(320, 410)); }

void SendKey(QWidget* to, QEvent::Type type, Qt::Key key, bool autoRepeat = false) {
  QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
  QCoreApplication::sendEvent(to, &event);
}

// The next toolkit event, past the repaints and such that merely keep the window alive.
EventKind NextQueued(Toolkit& toolkit) {
  EventKind event;
  while ((event = toolkit.TakeEvent()) == EventKind::Other) {
  }
  return event;
}

std::vector<Text> SplitLines(const Text& text) {
  std::vector<Text> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(u'\n', start)) != Text::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// The toolkit with the program's window and controls, without its loop.
class QtToolkitTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateWindowAndControls(toolkit));
    // The window system activates a new window a little later, not within show().
    ASSERT_TRUE(QTest::qWaitForWindowActive(ProgramWindow()));
  }
  QtToolkit toolkit;
};

TEST_F(QtToolkitTest, OpensTheFixedCentredWindowWithItsControls) {
  QWidget* window = ProgramWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ShownTitle(), u"Quimbly II 0.9b");
  EXPECT_EQ(window->size(), QSize(640, 480));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_EQ(window->geometry().center(), window->screen()->availableGeometry().center());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlags(Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  EXPECT_EQ(FileList()->geometry(), QRect(0, 0, 640, 400));
  EXPECT_EQ(FileList()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(FileList()->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(GoButton()->geometry(), QRect(0, 400, 640, 20));
  EXPECT_EQ(GoButton()->text(), "Go");
  EXPECT_EQ(LibraryBox()->geometry(), QRect(0, 420, 640, 20));
  EXPECT_EQ(LibraryBox()->text(), "use Tessaline librariies");
  EXPECT_FALSE(toolkit.IsChecked(2));
  for (QWidget* control :
       {static_cast<QWidget*>(FileList()), static_cast<QWidget*>(GoButton()), static_cast<QWidget*>(LibraryBox())}) {
    EXPECT_TRUE(control->isVisible());
  }
}

TEST_F(QtToolkitTest, DroppedFilesArriveAsTheirExactPaths) {
  ScratchDir dir;
  // Not UTF-8: decoding the URL as text would name another file.
  const std::vector<Text> paths = {dir.Join(u"plain.htm"), dir.Join(TextOfNativePath("\xE9t\xE9.htm")),
                                   dir.Join(u"caf\u00E9 100% [1].htm")};
  for (const Text& path : paths) ASSERT_TRUE(WriteBytes(path, "at " + std::to_string(&path - paths.data())));

  const DragOutcome outcome = DragOntoList(*FileUrls(paths));
  EXPECT_TRUE(outcome.enterAccepted);
  EXPECT_TRUE(outcome.moveAccepted);
  EXPECT_TRUE(outcome.dropAccepted);
  EXPECT_EQ(outcome.action, Qt::CopyAction);

  ASSERT_EQ(NextQueued(toolkit), EventKind::Drop);
  const std::vector<Text> dropped = SplitLines(toolkit.LastDropText());
  EXPECT_EQ(dropped, paths);
  for (std::size_t i = 0; i < dropped.size(); ++i) EXPECT_EQ(ReadBytes(dropped[i]), "at " + std::to_string(i));
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);
}

TEST_F(QtToolkitTest, DropsCountAnywhereOnTheListOnly) {
  for (int row = 0; row < 100; ++row) toolkit.AppendRow(0, u"/tmp/row.htm");
  QCoreApplication::processEvents();  // lays the list out, scroll bar and all
  const QScrollBar* bar = FileList()->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  const QPoint onBar = bar->mapTo(ProgramWindow(), bar->rect().center());
  const auto mime = FileUrls({u"/tmp/a.htm"});

  EXPECT_TRUE(DragOnto(*mime, onBar, Qt::CopyAction).dropAccepted);
  EXPECT_EQ(NextQueued(toolkit), EventKind::Drop);
  EXPECT_EQ(toolkit.LastDropText(), u"/tmp/a.htm");
  for (const QPoint elsewhere : {QPoint(320, 410), QPoint(320, 470)}) {  // on Go, below the box
    EXPECT_FALSE(DragOnto(*mime, elsewhere, Qt::CopyAction).moveAccepted) << elsewhere.y();
  }
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);
}

// A drag welcome as it entered, dropped once a pass has started, is refused at
// the drop: the pass would use it up unseen. The loop's next wait takes drops again.
TEST_F(QtToolkitTest, DropMadeOncePassHasStartedIsRefused) {
  const auto mime = FileUrls({u"/tmp/a.htm"});
  QWindow* window = ProgramWindow()->windowHandle();
  const QPoint at(320, 200);
  QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);  // as a pass looks at the queue
  QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  drop.ignore();
  QCoreApplication::sendEvent(window, &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);

  QTimer::singleShot(0, [] {});
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Other);
  EXPECT_TRUE(DragOntoList(*mime).dropAccepted);
  EXPECT_EQ(NextQueued(toolkit), EventKind::Drop);
}

// Once a pass has looked at the queue, and while a message box is up, a drag
// is refused as it enters, so that its source shows at once it was not taken:
// the drop would be used up unseen. The loop's next wait takes drops again.
TEST_F(QtToolkitTest, DragWhileDropsAreNotTakenIsRefusedAsItEnters) {
  const auto mime = FileUrls({u"/tmp/a.htm"});
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);  // as a pass looks at the queue
  EXPECT_FALSE(DragOntoList(*mime).enterAccepted) << "during a pass";

  QTimer::singleShot(0, [] {});
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Other);
  std::optional<DragOutcome> duringBox;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &check, [&] {
    QMessageBox* box = ModalBox();
    if (!box) return;
    check.stop();
    duringBox = DragOntoList(*mime);
    box->button(QMessageBox::Ok)->click();
  });
  check.start(2);
  toolkit.ShowMessageBox(u"Error", u"can't open \r\n/tmp/x.htm");
  ASSERT_TRUE(duringBox.has_value()) << "the box was never seen";
  EXPECT_FALSE(duringBox->enterAccepted) << "while the box was up";
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);

  QTimer::singleShot(0, [] {});
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Other);
  EXPECT_TRUE(DragOntoList(*mime).dropAccepted);
  EXPECT_EQ(NextQueued(toolkit), EventKind::Drop);
}

struct RefusedDrop {
  const char* name;
  std::function<void(QMimeData&)> fill;
  Qt::DropActions actions;
};

void PrintTo(const RefusedDrop& c, std::ostream* os) { *os << c.name; }

class RefusedDrops : public QtToolkitTest, public testing::WithParamInterface<RefusedDrop> {};

TEST_P(RefusedDrops, AreRefusedAndQueueNothing) {
  QMimeData mime;
  GetParam().fill(mime);
  const DragOutcome outcome = DragOntoList(mime, GetParam().actions);
  EXPECT_FALSE(outcome.enterAccepted);
  EXPECT_FALSE(outcome.moveAccepted);
  EXPECT_FALSE(outcome.dropAccepted);
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);
}

INSTANTIATE_TEST_SUITE_P(
    QtToolkit, RefusedDrops,
    testing::Values(
        RefusedDrop{"PlainText", [](QMimeData& m) { m.setText("/tmp/page.htm"); }, Qt::CopyAction},
        RefusedDrop{"WebAddress", [](QMimeData& m) { m.setData("text/uri-list", "http://example.com/a.htm\r\n"); },
                    Qt::CopyAction},
        RefusedDrop{"FileOnAnotherHost", [](QMimeData& m) { m.setData("text/uri-list", "file://far/tmp/a.htm\r\n"); },
                    Qt::CopyAction},
        RefusedDrop{"RelativeFileName", [](QMimeData& m) { m.setData("text/uri-list", "file:a.htm\r\n"); },
                    Qt::CopyAction},
        RefusedDrop{"FileNameWithAZeroByte",
                    [](QMimeData& m) { m.setData("text/uri-list", "file:///tmp/a.htm%00/b.htm\r\n"); }, Qt::CopyAction},
        RefusedDrop{
            "FileNameWithALineBreak",
            [](QMimeData& m) { m.setData("text/uri-list", "file:///tmp/a.htm\r\nfile:///tmp/notes%0Aold.htm\r\n"); },
            Qt::CopyAction},
        RefusedDrop{"FileNameWithACarriageReturn",
                    [](QMimeData& m) { m.setData("text/uri-list", "file:///tmp/notes%0Dold.htm\r\n"); },
                    Qt::CopyAction},
        RefusedDrop{"FileAmongWebAddresses",
                    [](QMimeData& m) { m.setData("text/uri-list", "file:///tmp/a.htm\r\nhttp://example.com/\r\n"); },
                    Qt::CopyAction},
        RefusedDrop{"FileThatMayOnlyBeMoved", [](QMimeData& m) { m.setData("text/uri-list", "file:///tmp/a.htm\r\n"); },
                    Qt::MoveAction | Qt::LinkAction}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtToolkitTest, ClicksQueueControlEventsInOrder) {
  ClickGo();
  QTest::mouseClick(LibraryBox(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Control);  // queued: no waiting
  EXPECT_EQ(toolkit.LastEventControl(), 1);
  EXPECT_EQ(toolkit.TakeEvent(), EventKind::Control);
  EXPECT_EQ(toolkit.LastEventControl(), 2);
  EXPECT_TRUE(toolkit.IsChecked(2));
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);
  EXPECT_EQ(toolkit.LastEventControl(), 2);  // None leaves the last event alone
}

TEST_F(QtToolkitTest, CloseButtonAsksAndTheWindowStays) {
  EXPECT_FALSE(ProgramWindow()->close());
  EXPECT_TRUE(ProgramWindow()->isVisible());
  EXPECT_EQ(NextQueued(toolkit), EventKind::CloseRequest);
}

TEST_F(QtToolkitTest, WaitForEventDispatchesTheNextMessage) {
  QTimer::singleShot(0, [] {});
  EXPECT_EQ(toolkit.WaitForEvent(), EventKind::Other);  // a message that queued nothing
  QTimer::singleShot(5, [] { GoButton()->click(); });
  EventKind event = EventKind::Other;
  for (int i = 0; i < 100 && event == EventKind::Other; ++i) event = toolkit.WaitForEvent();
  EXPECT_EQ(event, EventKind::Control);
  EXPECT_EQ(toolkit.LastEventControl(), 1);
}

TEST_F(QtToolkitTest, RowsKeepTheirUnitsUpToAZero) {
  const Text odd = TextOfNativePath("/tmp/\xE9t\xE9.htm");  // holds a lone surrogate
  toolkit.AppendRow(0, u"/tmp/a.htm");
  toolkit.AppendRow(0, odd);
  toolkit.AppendRow(0, Text(u"/tmp/b.htm\0hidden", 17));
  EXPECT_EQ(toolkit.RowCount(0), 3);
  EXPECT_EQ(toolkit.RowText(0, 0), u"/tmp/a.htm");
  EXPECT_EQ(toolkit.RowText(0, 1), odd);
  EXPECT_EQ(toolkit.RowText(0, 2), u"/tmp/b.htm");
  EXPECT_EQ(toolkit.RowText(0, 3), u"");
  toolkit.RemoveRow(0, 3);  // no such row
  toolkit.RemoveRow(0, 0);
  EXPECT_EQ(toolkit.RowCount(0), 2);
  EXPECT_EQ(toolkit.RowText(0, 0), odd);
}

TEST_F(QtToolkitTest, SelectingARowThatIsNotThereSelectsNothing) {
  for (const char16_t* row : {u"a", u"b", u"c"}) toolkit.AppendRow(0, row);
  EXPECT_EQ(toolkit.SelectedRow(0), -1);
  toolkit.SelectRow(0, 2);
  EXPECT_EQ(toolkit.SelectedRow(0), 2);
  toolkit.SelectRow(0, 1);
  EXPECT_EQ(toolkit.SelectedRow(0), 1);
  for (int row : {3, -1}) {
    toolkit.SelectRow(0, 1);
    toolkit.SelectRow(0, row);
    EXPECT_EQ(toolkit.SelectedRow(0), -1) << row;
    EXPECT_EQ(FileList()->currentRow(), -1) << row;
  }
}

TEST_F(QtToolkitTest, TitleShowsTheTextAsItIs) {
  const struct {
    Text set;
    Text shown;
  } cases[] = {
      {u"page.htm:3/9", u"page.htm:3/9"},
      {u"draft[*].htm:0/1", u"draft[*].htm:0/1"},  // Qt's unsaved-changes mark
      {u"[*][*]", u"[*][*]"},
      {Text(u"cut\0here", 8), u"cut"},
  };
  for (const auto& c : cases) {
    toolkit.SetWindowTitle(c.set);
    EXPECT_EQ(ShownTitle(), c.shown);
  }
}

TEST_F(QtToolkitTest, MessageBoxIsModalAndReturnsWhenClosed) {
  struct {
    Text title, text;
    int buttons = 0;
    std::uint16_t deleteKey = 0xFFFF;
  } seen;
  int waits = 0;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &check, [&] {
    QMessageBox* box = ModalBox();
    // Once the box has taken over from the window, the user tries the window.
    if (!box || (QApplication::activeWindow() != box && ++waits < 1000)) return;
    check.stop();
    seen.title = ToText(box->windowTitle());
    seen.text = ToText(box->text());
    seen.buttons = static_cast<int>(box->buttons().size());
    ClickGo();
    SendKey(box, QEvent::KeyPress, Qt::Key_Delete);
    seen.deleteKey = toolkit.PollKey(Key::Delete);
    SendKey(box, QEvent::KeyRelease, Qt::Key_Delete);
    box->button(QMessageBox::Ok)->click();
  });
  check.start(2);
  toolkit.ShowMessageBox(u"Error", u"can't open \r\n/tmp/<b>x</b>.htm");
  EXPECT_LT(waits, 1000) << "the box never became the active window";
  EXPECT_EQ(seen.title, u"Error");
  EXPECT_EQ(seen.text, u"can't open \r\n/tmp/<b>x</b>.htm");
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_EQ(seen.deleteKey, 0);  // typed into the box, not the window
  EXPECT_EQ(ModalBox(), nullptr);
  EXPECT_EQ(NextQueued(toolkit), EventKind::None);  // the click on Go was blocked
}

// Escape closes the box; held on after the box has gone, it is still the box's
// press and must not end the program.
TEST_F(QtToolkitTest, KeyThatClosedTheMessageBoxDoesNotCountOnTheWindow) {
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &check, [&] {
    QMessageBox* box = ModalBox();
    if (!box || QApplication::activeWindow() != box) return;
    check.stop();
    SendKey(box, QEvent::KeyPress, Qt::Key_Escape);
  });
  check.start(2);
  toolkit.ShowMessageBox(u"Error", u"can't open \r\n/tmp/x.htm");
  ProgramWindow()->activateWindow();  // what the window manager does once the box has gone
  ASSERT_TRUE(QTest::qWaitForWindowActive(ProgramWindow()));
  EXPECT_EQ(toolkit.PollKey(Key::Escape), 0);
  SendKey(FileList(), QEvent::KeyPress, Qt::Key_Escape, true);  // the held key repeats
  EXPECT_EQ(toolkit.PollKey(Key::Escape), 0);
}

// Key polling: what the main loop reads after each thing that happens.
struct KeyStep {
  enum { Press, Repeat, Release, Poll } what;
  Qt::Key key;
  std::uint16_t reads = 0;  // for Poll
};
struct KeyCase {
  const char* name;
  std::vector<KeyStep> steps;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyPolling : public QtToolkitTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyPolling, ReadsAFreshPressOnce) {
  QWidget* focus = FileList();
  for (const KeyStep& step : GetParam().steps) {
    switch (step.what) {
      case KeyStep::Press:
      case KeyStep::Repeat:
        SendKey(focus, QEvent::KeyPress, step.key, step.what == KeyStep::Repeat);
        break;
      case KeyStep::Release:
        SendKey(focus, QEvent::KeyRelease, step.key);
        break;
      case KeyStep::Poll:
        EXPECT_EQ(toolkit.PollKey(step.key == Qt::Key_Escape ? Key::Escape : Key::Delete), step.reads)
            << "step " << (&step - GetParam().steps.data());
        break;
    }
  }
}

constexpr auto kPress = KeyStep::Press;
constexpr auto kRepeat = KeyStep::Repeat;
constexpr auto kRelease = KeyStep::Release;
constexpr auto kPoll = KeyStep::Poll;
constexpr Qt::Key kDel = Qt::Key_Delete;
constexpr Qt::Key kEsc = Qt::Key_Escape;

INSTANTIATE_TEST_SUITE_P(
    QtToolkit, KeyPolling,
    testing::Values(KeyCase{"HeldKey",
                            {{kPoll, kDel, 0},
                             {kPress, kDel},
                             {kPoll, kDel, 0x8001},
                             {kPoll, kDel, 0x8000},
                             {kRelease, kDel},
                             {kPoll, kDel, 0}}},
                    KeyCase{"PressedAndReleasedBetweenPolls", {{kPress, kDel}, {kRelease, kDel}, {kPoll, kDel, 0}}},
                    KeyCase{"PressedAgain", {{kPress, kEsc}, {kRelease, kEsc}, {kPress, kEsc}, {kPoll, kEsc, 0x8001}}},
                    KeyCase{"AutoRepeatIsNoNewPress",
                            {{kPress, kDel},
                             {kPoll, kDel, 0x8001},
                             {kRelease, kDel},
                             {kPoll, kDel, 0},
                             {kPress, kDel},
                             {kPoll, kDel, 0x8001},
                             {kRepeat, kDel},
                             {kPoll, kDel, 0x8000}}},
                    KeyCase{"KeysApart",
                            {{kPress, kEsc},
                             {kPoll, kDel, 0},
                             {kPoll, kEsc, 0x8001},
                             {kPress, kDel},
                             {kPoll, kEsc, 0x8000},
                             {kPoll, kDel, 0x8001}}},
                    KeyCase{"OtherKeysIgnored", {{kPress, Qt::Key_Backspace}, {kPoll, kDel, 0}, {kPoll, kEsc, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The offscreen platform does move activation between windows, so another
// window of the same process stands in for any other program.
TEST_F(QtToolkitTest, KeysCountOnlyWhileTheWindowIsActive) {
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  SendKey(&other, QEvent::KeyPress, Qt::Key_Delete);
  EXPECT_EQ(toolkit.PollKey(Key::Delete), 0);

  ProgramWindow()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(ProgramWindow()));
  EXPECT_EQ(toolkit.PollKey(Key::Delete), 0);  // still down, but pressed elsewhere
  SendKey(FileList(), QEvent::KeyRelease, Qt::Key_Delete);
  SendKey(FileList(), QEvent::KeyPress, Qt::Key_Delete);
  EXPECT_EQ(toolkit.PollKey(Key::Delete), 0x8001);
}

// Plays the user while RunMainWindow runs: each stage waits until its condition
// holds, then acts. If one never does, it fails the test and keeps closing
// whatever is open until the loop ends.
class User {
 public:
  struct Stage {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  explicit User(std::vector<Stage> stages) : stages_(std::move(stages)) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Step(); });
    timer_.start(2);
    clock_.start();
  }
  bool Finished() const { return next_ == stages_.size() && !gaveUp_; }

 private:
  void Step() {
    if (!gaveUp_ && clock_.hasExpired(10000)) {
      ADD_FAILURE() << "stage " << next_ << " never became ready";
      gaveUp_ = true;
    }
    if (gaveUp_) return CloseEverything();
    if (next_ < stages_.size() && stages_[next_].ready()) stages_[next_++].act();
  }
  static void CloseEverything() {
    if (QMessageBox* box = ModalBox()) box->reject();
    if (QWidget* window = ProgramWindow()) window->close();
  }
  std::vector<Stage> stages_;
  std::size_t next_ = 0;
  bool gaveUp_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
};

bool Always() { return true; }

// Every title the window shows, as it is set.
class TitleRecorder : public QObject {
 public:
  std::vector<Text> titles;
  void Watch(QWidget* window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowTitleChange) {
      titles.push_back(ToText(static_cast<QWidget*>(watched)->windowHandle()->title()));
    }
    return false;
  }
};

struct BoxSeen {
  Text title;
  Text text;
  bool operator==(const BoxSeen&) const = default;
};

// The whole program: three files dropped, the middle one gone before Go.
class ProgramTest : public testing::Test {
 protected:
  struct Run {
    int exitCode = -1;
    std::vector<BoxSeen> boxes;
    std::vector<Text> titles;
  };

  Run ConvertDroppedFiles(bool library) {
    for (const Text& path : {good, gone, odd}) EXPECT_TRUE(WriteBytes(path, kUtf8));
    QtToolkit toolkit;
    TitleRecorder recorder;
    Run run;
    User user({
        {Always,
         [&] {
           recorder.Watch(ProgramWindow());
           DragOntoList(*FileUrls({good, gone, odd}));
         }},
        {[&] { return toolkit.RowCount(0) == 3; },
         [&] {
           RemoveFile(gone);
           if (library) QTest::mouseClick(LibraryBox(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
           ClickGo();
         }},
        {[] { return ModalBox() != nullptr; },
         [&] {
           run.boxes.push_back({ToText(ModalBox()->windowTitle()), ToText(ModalBox()->text())});
           ModalBox()->button(QMessageBox::Ok)->click();
         }},
        {[] { return ShownTitle() == kProgramTitle; }, [] { ProgramWindow()->close(); }},
    });
    run.exitCode = RunMainWindow(toolkit);
    EXPECT_TRUE(user.Finished());
    run.titles = recorder.titles;
    return run;
  }

  ScratchDir dir;
  const Text good = dir.Join(u"good.htm");
  const Text gone = dir.Join(u"gone.htm");
  const Text odd = dir.Join(TextOfNativePath("\xE9t\xE9.htm"));
};

TEST_F(ProgramTest, ManualPassConvertsAndShowsProgress) {
  const Run run = ConvertDroppedFiles(false);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadBytes(good), kAnsi);
  EXPECT_EQ(ReadBytes(odd), kAnsi);  // after the message box: the pass went on
  EXPECT_EQ(run.boxes, (std::vector<BoxSeen>{{kManual.boxTitle, kManual.unreadable + gone}}));

  // Titles reach the screen at most once a frame, but the first of a file, the
  // newest before a message box and the program's own after the pass always do.
  // The euro sign is three bytes, one step.
  const Text odd0 = TextOfNativePath("\xE9t\xE9.htm:0/9");
  const std::vector<Text> steps = {u"good.htm:0/9",
                                   u"good.htm:1/9",
                                   u"good.htm:2/9",
                                   u"good.htm:3/9",
                                   u"good.htm:5/9",
                                   u"good.htm:6/9",
                                   u"good.htm:9/9",
                                   odd0,
                                   TextOfNativePath("\xE9t\xE9.htm:9/9"),
                                   kProgramTitle};
  ASSERT_GE(run.titles.size(), 4u);
  EXPECT_EQ(run.titles.front(), u"good.htm:0/9");
  const auto lastOfGood = std::find(run.titles.begin(), run.titles.end(), u"good.htm:9/9");
  ASSERT_NE(lastOfGood, run.titles.end()) << "shown before the message box";
  EXPECT_EQ(lastOfGood[1], odd0) << "the pass went on, showing the next file at once";
  EXPECT_EQ(run.titles.back(), kProgramTitle);
  auto step = steps.begin();
  for (const Text& title : run.titles) {
    step = std::find(step, steps.end(), title);
    ASSERT_NE(step, steps.end()) << "titles appear in the order of the steps";
  }
}

TEST_F(ProgramTest, LibraryPassConvertsAndShowsEachPath) {
  const Run run = ConvertDroppedFiles(true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadBytes(good), kAnsi);
  EXPECT_EQ(ReadBytes(odd), kAnsi);
  EXPECT_EQ(run.boxes, (std::vector<BoxSeen>{{kLibrary.boxTitle, kLibrary.unreadable + gone}}));
  EXPECT_EQ(run.titles, (std::vector<Text>{good, gone, odd, kProgramTitle}));
}

TEST(Program, DeleteRemovesTheSelectedRowOncePerPressAndEscapeEnds) {
  ScratchDir dir;
  const Text a = dir.Join(u"a.htm");
  const Text b = dir.Join(u"b.htm");
  ASSERT_TRUE(WriteBytes(a, "a") && WriteBytes(b, "b"));
  QtToolkit toolkit;
  std::vector<Text> rowsWhileHeld;
  User user({
      {Always,
       [&] {
         DragOntoList(*FileUrls({a, b}));
       }},
      {[&] { return toolkit.RowCount(0) == 2; },
       [] {
         const QPoint firstRow = FileList()->visualItemRect(FileList()->item(0)).center();
         QTest::mouseClick(FileList()->viewport(), Qt::LeftButton, Qt::NoModifier, firstRow);
         SendKey(FileList(), QEvent::KeyPress, Qt::Key_Delete);
       }},
      // Held down through many messages, the key still removes only one row.
      {[&, messages = 0]() mutable { return ++messages > 20; },
       [&] {
         for (int row = 0; row < toolkit.RowCount(0); ++row) rowsWhileHeld.push_back(toolkit.RowText(0, row));
         SendKey(FileList(), QEvent::KeyRelease, Qt::Key_Delete);
         SendKey(FileList(), QEvent::KeyPress, Qt::Key_Escape);
       }},
  });
  EXPECT_EQ(RunMainWindow(toolkit), 0);
  EXPECT_TRUE(user.Finished());
  EXPECT_EQ(rowsWhileHeld, std::vector<Text>{b});
  EXPECT_EQ(toolkit.SelectedRow(0), 0);
}

}  // namespace
