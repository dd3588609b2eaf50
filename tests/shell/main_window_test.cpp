#include "main_window.h"

#include <gtest/gtest.h>

#include "shell/fake_toolkit.h"
#include "support/ascii_text.h"
#include "work/pass_kinds.h"

namespace {

constexpr std::uint16_t kPressed = kKeyPressedSinceLastPoll;
constexpr std::uint16_t kHeldDown = 0x8000;  // down, but pressed before the previous poll

const Text kMissing = u"/no/such/folder/quimbly-missing.htm";

FakeEvent Go() { return ControlEvent(1); }
FakeEvent Other(std::uint16_t escape = 0, std::uint16_t del = 0) { return KeysEvent(EventKind::Other, escape, del); }

// The fixed layout: the list across the whole width, Go and the check box in two
// rows of 20 below it.
TEST(MainWindow, OpensTheWindowWithItsThreeControls) {
  FakeToolkit toolkit;
  EXPECT_EQ(RunMainWindow(toolkit), 0);
  EXPECT_EQ(toolkit.windowTitle, u"Quimbly II 0.9b");
  EXPECT_EQ(toolkit.windowArea, (Area{0, 0, 640, 480}));
  const std::vector<ControlRecord> controls = {
      {kFileList, u"", {0, 0, 640, 400}},
      {kGoButton, u"Go", {0, 400, 640, 20}},
      {kLibraryBox, u"use Tessaline librariies", {0, 420, 640, 20}},
  };
  EXPECT_EQ(toolkit.controls, controls);
  EXPECT_EQ(toolkit.dropTargets, std::vector<int>{0});
}

TEST(MainWindow, WindowThatCannotOpenEndsQuietly) {
  FakeToolkit toolkit;
  toolkit.failOpenWindow = true;
  toolkit.script = {Go()};
  EXPECT_EQ(RunMainWindow(toolkit), 0);
  EXPECT_TRUE(toolkit.controls.empty());
  EXPECT_EQ(toolkit.script.size(), 1u);  // no event was waited for
}

struct DeleteCase {
  const char* name;
  int rows;
  int selected;
  std::vector<Text> rowsAfter;
  int selectedAfter;
};

class DeleteKey : public testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteKey, RemovesTheSelectedRowAndReselects) {
  const DeleteCase& c = GetParam();
  FakeToolkit toolkit;
  for (int i = 0; i < c.rows; ++i) toolkit.rows.push_back(DecimalText(i));
  toolkit.selected = c.selected;
  toolkit.script = {Other(0, kPressed)};
  RunMainWindow(toolkit);
  EXPECT_EQ(toolkit.rows, c.rowsAfter);
  EXPECT_EQ(toolkit.selected, c.selectedAfter);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, DeleteKey,
                         testing::Values(DeleteCase{"NothingSelected", 3, -1, {u"0", u"1", u"2"}, -1},
                                         DeleteCase{"OnlyRow", 1, 0, {}, -1},
                                         DeleteCase{"FirstRow", 5, 0, {u"1", u"2", u"3", u"4"}, 0},
                                         DeleteCase{"MiddleRow", 5, 2, {u"0", u"1", u"3", u"4"}, 2},
                                         DeleteCase{"LastRow", 5, 4, {u"0", u"1", u"2", u"3"}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindow, DeleteActsOnlyOnAFreshPress) {
  FakeToolkit toolkit;
  toolkit.rows = {u"a", u"b"};
  toolkit.selected = 0;
  toolkit.script = {Other(0, kHeldDown), Other(0, 0x0001)};
  RunMainWindow(toolkit);
  EXPECT_EQ(toolkit.rows.size(), 2u);
}

TEST(MainWindow, EscapeEndsAtOnceAndSkipsItsEvent) {
  FakeToolkit toolkit;
  toolkit.rows = {kMissing};
  toolkit.selected = 0;
  FakeEvent go = Go();
  go.escape = kPressed;
  go.del = kPressed;
  toolkit.script = {go, Go()};
  EXPECT_EQ(RunMainWindow(toolkit), 0);
  EXPECT_TRUE(toolkit.boxes.empty());    // Go was not handled
  EXPECT_EQ(toolkit.rows.size(), 1u);    // nor was Delete polled
  EXPECT_EQ(toolkit.script.size(), 1u);  // and the loop ended there
}

TEST(MainWindow, EscapeHeldDownDoesNotEnd) {
  FakeToolkit toolkit;
  toolkit.script = {Other(kHeldDown), Go()};
  RunMainWindow(toolkit);
  EXPECT_TRUE(toolkit.script.empty());
  EXPECT_EQ(toolkit.titles, std::vector<Text>{u"Quimbly II 0.9b"});
}

TEST(MainWindow, CloseRequestIsActedOnAfterTheKeyPolls) {
  FakeToolkit toolkit;
  toolkit.rows = {u"a", u"b"};
  toolkit.selected = 1;
  toolkit.script = {KeysEvent(EventKind::CloseRequest, 0, kPressed), Go()};
  EXPECT_EQ(RunMainWindow(toolkit), 0);
  EXPECT_EQ(toolkit.rows, std::vector<Text>{u"a"});
  EXPECT_EQ(toolkit.script.size(), 1u);
}

struct GoCase {
  const char* name;
  bool ticked;
  MessageBoxRecord box;
};

class GoButton : public testing::TestWithParam<GoCase> {};

// A listed file that doesn't exist tells the passes apart by their messages.
TEST_P(GoButton, RunsThePassTheBoxChoosesAndPutsTheTitleBack) {
  FakeToolkit toolkit;
  toolkit.rows = {kMissing};
  toolkit.checked = GetParam().ticked;
  toolkit.script = {Go()};
  RunMainWindow(toolkit);
  EXPECT_EQ(toolkit.boxes, std::vector<MessageBoxRecord>{GetParam().box});
  EXPECT_EQ(toolkit.windowTitle, u"Quimbly II 0.9b");
  EXPECT_EQ(toolkit.rows, std::vector<Text>{kMissing});
}

INSTANTIATE_TEST_SUITE_P(MainWindow, GoButton,
                         testing::Values(GoCase{"Unticked", false, {kManual.boxTitle, kManual.unreadable + kMissing}},
                                         GoCase{"Ticked", true, {kLibrary.boxTitle, kLibrary.unreadable + kMissing}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindow, GoWithAnEmptyListStillPutsTheTitleBack) {
  FakeToolkit toolkit;
  toolkit.script = {Go()};
  RunMainWindow(toolkit);
  EXPECT_EQ(toolkit.titles, std::vector<Text>{u"Quimbly II 0.9b"});
  EXPECT_TRUE(toolkit.boxes.empty());
}

TEST(MainWindow, OtherControlsAndEventsAreIgnored) {
  FakeToolkit toolkit;
  toolkit.rows = {kMissing};
  toolkit.script = {ControlEvent(0), ControlEvent(2), Other()};
  RunMainWindow(toolkit);
  EXPECT_TRUE(toolkit.titles.empty());
  EXPECT_TRUE(toolkit.boxes.empty());
}

TEST(MainWindow, DropAppendsItsItems) {
  FakeToolkit toolkit;
  toolkit.script = {DropEvent(kMissing + u"\n" + kMissing)};
  RunMainWindow(toolkit);
  EXPECT_EQ(toolkit.rows, (std::vector<Text>{kMissing, kMissing}));
}

}  // namespace
