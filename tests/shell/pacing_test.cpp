#include "pacing.h"

#include <gtest/gtest.h>

namespace {

Pacing::Clock::time_point fakeNow{};
Pacing::Clock::time_point FakeNow() { return fakeNow; }
void Advance(std::chrono::microseconds step) { fakeNow += step; }

class PacingTest : public testing::Test {
 protected:
  void SetUp() override { fakeNow = Pacing::Clock::time_point{} + std::chrono::hours(1); }
  Pacing pacing{&FakeNow};
};

TEST_F(PacingTest, OutsideABurstATitleShowsAtOnce) {
  EXPECT_TRUE(pacing.KeepTitle(u"first"));
  ASSERT_NE(pacing.TitleToShow(), nullptr);
  EXPECT_EQ(pacing.TitleToShow(), nullptr) << "shown once";
  EXPECT_TRUE(pacing.KeepTitle(u"second"));
  EXPECT_EQ(*pacing.TitleToShow(), u"second");
}

// A burst of per-step calls: the first call looks at the queue, later ones only
// when the clock has been read again and a millisecond has passed.
TEST_F(PacingTest, EventsAreLookedAtAboutOnceAMillisecond) {
  EXPECT_TRUE(pacing.Tick().events);
  int looks = 0;
  for (int step = 0; step < 100 * Pacing::kCallsPerClockCheck; ++step) {
    Advance(std::chrono::microseconds(step % 100 == 0));  // about 10 ns a step
    looks += pacing.Tick().events;
  }
  // 100 clock checks over about 4 ms of steps: a handful of looks, not thousands.
  EXPECT_GE(looks, 3);
  EXPECT_LE(looks, 5);
}

TEST_F(PacingTest, InABurstTitlesWaitForTheNextFrame) {
  pacing.Tick();
  int shown = 0;
  Text last;
  for (int step = 0; step < 50 * Pacing::kCallsPerClockCheck; ++step) {
    Advance(std::chrono::microseconds(1));
    EXPECT_FALSE(pacing.KeepTitle(u"page.htm:" + DecimalText(step)));
    if (pacing.Tick().title) {
      last = *pacing.TitleToShow();
      ++shown;
    }
  }
  // About 205 ms of steps: one title per 16 ms frame.
  EXPECT_GE(shown, 11);
  EXPECT_LE(shown, 13);
  EXPECT_EQ(last.substr(0, 9), u"page.htm:");
}

TEST_F(PacingTest, TheNewestTitleIsShownBeforeWaiting) {
  pacing.Tick();
  pacing.KeepTitle(u"page.htm:1/9");
  pacing.KeepTitle(u"page.htm:2/9");
  ASSERT_NE(pacing.TitleToShow(), nullptr);
  pacing.EndBurst();
  EXPECT_TRUE(pacing.KeepTitle(u"Quimbly II 0.9b")) << "after the burst a title shows at once";
  EXPECT_EQ(*pacing.TitleToShow(), u"Quimbly II 0.9b");
  Advance(std::chrono::milliseconds(2));
  EXPECT_TRUE(pacing.Tick().events) << "a new burst reads the clock at its first call";
}

}  // namespace
