#include "pacing.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/ascii_text.h"
#include "toolkit_core.h"

namespace {

Pacing::Clock::time_point fakeNow{};
Pacing::Clock::time_point FakeNow() { return fakeNow; }
void Advance(std::chrono::microseconds step) { fakeNow += step; }

// The shared queue and title of the backends, with a clock of the test's own
// and a record of every title that went on screen.
class PacingTest : public testing::Test {
 protected:
  void SetUp() override { fakeNow = Pacing::Clock::time_point{} + std::chrono::hours(1); }
  std::vector<Text> shown;
  ToolkitCore core{[this](const Text& title) { shown.push_back(title); }, &FakeNow};
};

TEST_F(PacingTest, OutsideWorkEachTitleShowsAtOnce) {
  core.SetTitle(u"first");
  core.SetTitle(u"second");
  EXPECT_EQ(shown, (std::vector<Text>{u"first", u"second"}));
  core.Settle();
  EXPECT_EQ(shown.size(), 2u) << "nothing new to show";
}

// A pass at work hands over a title and takes an event once a millisecond: about
// one title a 16 ms frame goes on screen, and it is always the newest.
TEST_F(PacingTest, AtWorkATitleAFrameShowsTheNewest) {
  Text newest;
  std::vector<Text> newestWhenShown;
  ToolkitCore paced{[&](const Text& title) {
                      shown.push_back(title);
                      newestWhenShown.push_back(newest);
                    },
                    &FakeNow};
  for (int step = 0; step < 205; ++step) {
    Advance(std::chrono::milliseconds(1));
    newest = u"page.htm:" + DecimalText(step) + u"/205";
    paced.SetTitle(newest);
    paced.Tick();
  }
  EXPECT_GE(shown.size(), 12u);
  EXPECT_LE(shown.size(), 14u);
  EXPECT_EQ(shown, newestWhenShown) << "a title on screen is the newest there was";
  paced.Settle();
  EXPECT_EQ(shown.back(), u"page.htm:204/205") << "the last one shows before the user has the window";
}

TEST_F(PacingTest, TheNewestTitleIsShownBeforeTheUserHasTheWindow) {
  core.Tick();
  core.SetTitle(u"page.htm:1/9");  // the first of the work: no frame shown yet
  core.SetTitle(u"page.htm:2/9");
  core.SetTitle(u"page.htm:3/9");
  EXPECT_EQ(shown, std::vector<Text>{u"page.htm:1/9"}) << "within a frame the others wait";
  core.Settle();
  EXPECT_EQ(shown.back(), u"page.htm:3/9");
  core.SetTitle(u"Quimbly II 0.9b");
  EXPECT_EQ(shown.back(), u"Quimbly II 0.9b") << "after the work a title shows at once";
}

TEST_F(PacingTest, AtWorkTheQueueIsLookedAtAboutOnceAMillisecond) {
  int looks = 0;
  for (int call = 0; call < 1000; ++call) {
    looks += core.Tick();
    Advance(std::chrono::microseconds(100));
  }
  // 100 ms of calls every 0.1 ms.
  EXPECT_GE(looks, 99);
  EXPECT_LE(looks, 101);
}

TEST_F(PacingTest, EventsComeOutInOrderAndDescribeThemselves) {
  core.Queue(EventKind::Control, 1);
  core.Queue(EventKind::Drop, -1, u"/a\n/b");
  core.Queue(EventKind::CloseRequest);
  ASSERT_EQ(core.TakeQueued(), EventKind::Control);
  EXPECT_EQ(core.LastControl(), 1);
  ASSERT_EQ(core.TakeQueued(), EventKind::Drop);
  EXPECT_EQ(core.LastDropText(), u"/a\n/b");
  EXPECT_EQ(core.LastControl(), 1) << "a drop names no control";
  ASSERT_EQ(core.TakeQueued(), EventKind::CloseRequest);
  EXPECT_FALSE(core.HasEvent());
}

}  // namespace
