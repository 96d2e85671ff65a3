// Window timers, on the manual clock but for one short run on the real one.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/afx/Wnd.h"
#include "platform/testing/ManualClock.h"
#include "platform/win/Timers.h"

namespace {

using Firing = std::pair<std::int64_t, UINT>;  // (manual time, timer id)

// Records each firing with the time on the timers' clock (the manual one reads 0 at installation).
class CTimerWnd : public CWnd {
 public:
  std::vector<Firing> firings;
  std::function<void(CTimerWnd&, UINT)> onFire;

 protected:
  void OnTimer(UINT nIDEvent) {
    firings.emplace_back(static_cast<std::int64_t>(GetTickCount()), nIDEvent);
    if (onFire) onFire(*this, nIDEvent);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTimerWnd, CWnd)
  ON_WM_TIMER()
END_MESSAGE_MAP()

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "timers", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, 0));
  }
  platform::testing::ManualClock clock;
  CTimerWnd wnd;
};

TEST_F(TimerTest, TimerFiresEachPeriodThroughTheMessageMap) {
  EXPECT_EQ(wnd.SetTimer(1, 1000, nullptr), 1u);
  clock.AdvanceBy(999);
  EXPECT_TRUE(wnd.firings.empty());
  clock.AdvanceBy(1);
  clock.AdvanceBy(2500);
  EXPECT_EQ(wnd.firings, (std::vector<Firing>{{1000, 1}, {2000, 1}, {3000, 1}}));
}

TEST_F(TimerTest, SecondSetTimerWithTheSameIdReplacesTheFirstAndCountsAfresh) {
  wnd.SetTimer(1, 1000, nullptr);
  clock.AdvanceBy(700);
  wnd.SetTimer(1, 1000, nullptr);  // restarts: due at 1700, not 1000
  clock.AdvanceBy(999);
  EXPECT_TRUE(wnd.firings.empty());
  clock.AdvanceBy(1);
  EXPECT_EQ(wnd.firings, (std::vector<Firing>{{1700, 1}}));
  // A new period replaces the old one as well.
  wnd.SetTimer(1, 60000, nullptr);
  clock.AdvanceBy(59999);
  EXPECT_EQ(wnd.firings.size(), 1u);
  clock.AdvanceBy(1);
  EXPECT_EQ(wnd.firings.back(), (Firing{61700, 1}));
  EXPECT_EQ(platform::testing::RunningTimerCount(), 1u);
}

TEST_F(TimerTest, KilledTimerNeverFiresAndKillingTwiceFails) {
  wnd.SetTimer(1, 1000, nullptr);
  EXPECT_TRUE(wnd.KillTimer(1));
  EXPECT_FALSE(wnd.KillTimer(1));
  clock.AdvanceBy(5000);
  EXPECT_TRUE(wnd.firings.empty());
}

TEST_F(TimerTest, DueTimersFireInDeadlineOrderWithIdsKeptApart) {
  wnd.SetTimer(2, 300, nullptr);
  wnd.SetTimer(1, 200, nullptr);
  wnd.SetTimer(
      3, 300,
      nullptr);  // same deadline as 2: set later, fires later; ties go in the order the timers were set
  clock.AdvanceBy(600);
  EXPECT_EQ(wnd.firings,
            (std::vector<Firing>{{200, 1}, {300, 2}, {300, 3}, {400, 1}, {600, 2}, {600, 1}, {600, 3}}));
}

TEST_F(TimerTest, HandlerThatStopsAndRearmsCountsFromItsFiring) {
  // The pacing pattern: each firing stops the timer and arms it again with a new period.
  wnd.onFire = [](CTimerWnd& w, UINT id) {
    w.KillTimer(id);
    if (w.firings.size() < 3) w.SetTimer(id, 250, nullptr);
  };
  wnd.SetTimer(1, 100, nullptr);
  clock.AdvanceBy(10000);
  EXPECT_EQ(wnd.firings, (std::vector<Firing>{{100, 1}, {350, 1}, {600, 1}}));
  EXPECT_FALSE(platform::testing::TimerRuns(wnd.m_hWnd, 1));
}

TEST_F(TimerTest, TimersEndWithTheirWindow) {
  wnd.SetTimer(1, 100, nullptr);
  wnd.SetTimer(2, 100, nullptr);
  const HWND hwnd = wnd.m_hWnd;
  wnd.DestroyWindow();
  EXPECT_FALSE(platform::testing::TimerRuns(hwnd, 1));
  EXPECT_EQ(platform::testing::RunningTimerCount(), 0u);
  EXPECT_EQ(::SetTimer(hwnd, 1, 100, nullptr), 0u);
  clock.AdvanceBy(1000);
  EXPECT_TRUE(wnd.firings.empty());
}

std::vector<UINT_PTR> g_callbackIds;
void CALLBACK_Record(HWND, UINT message, UINT_PTR id, DWORD) {
  if (message == WM_TIMER) g_callbackIds.push_back(id);
}

TEST_F(TimerTest, TimerWithCallbackCallsItInsteadOfTheMap) {
  g_callbackIds.clear();
  wnd.SetTimer(5, 100, &CALLBACK_Record);
  const UINT_PTR threadTimer = ::SetTimer(nullptr, 0, 150, &CALLBACK_Record);
  ASSERT_NE(threadTimer, 0u);
  clock.AdvanceBy(300);
  EXPECT_TRUE(wnd.firings.empty());
  EXPECT_EQ(g_callbackIds, (std::vector<UINT_PTR>{5, threadTimer, 5, 5, threadTimer}));
  EXPECT_TRUE(::KillTimer(nullptr, threadTimer));
}

TEST_F(TimerTest, TickCountFollowsTheManualClock) {
  const DWORD start = GetTickCount();
  clock.AdvanceBy(1234);
  EXPECT_EQ(GetTickCount() - start, 1234u);
}

// A timer set on real time moves onto a clock installed later, due one period after it came.
TEST(ClockSwitchTest, RunningTimerMovesFromRealOntoManualTime) {
  CTimerWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "timers", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, 0));
  ASSERT_EQ(wnd.SetTimer(4, 300, nullptr), 4u);
  platform::testing::ManualClock clock;
  clock.AdvanceBy(299);
  EXPECT_TRUE(wnd.firings.empty());
  clock.AdvanceBy(1);
  EXPECT_EQ(wnd.firings, (std::vector<Firing>{{300, 4}}));
  EXPECT_TRUE(wnd.DestroyWindow());
}

// On the real clock a timer may be late but never early: every firing comes at least its period
// after the call that armed it. Many short timers at once, each stopped and armed again by its
// own handler as the pace is, with periods that do not fall on whole ticks of any coarse clock.
TEST(RealClockTest, NoTimerFiresBeforeItsPeriodHasPassed) {
  using Clock = std::chrono::steady_clock;
  constexpr int kTimers = 40;
  constexpr int kRounds = 5;
  struct Armed {
    Clock::time_point at;
    UINT period = 0;
    int rounds = 0;
  };
  std::map<UINT, Armed> armed;
  std::vector<std::string> early;
  int done = 0;
  QEventLoop loop;

  CTimerWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "timers", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, 0));
  auto arm = [&](CTimerWnd& w, UINT id) {
    Armed& a = armed[id];
    a.at = Clock::now();
    w.SetTimer(id, a.period, nullptr);
  };
  wnd.onFire = [&](CTimerWnd& w, UINT id) {
    const auto now = Clock::now();
    Armed& a = armed[id];
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(now - a.at);
    if (waited < std::chrono::milliseconds(a.period)) {
      early.push_back("timer " + std::to_string(id) + " after " + std::to_string(waited.count()) + " us of " +
                      std::to_string(a.period) + " ms");
    }
    w.KillTimer(id);
    if (++a.rounds < kRounds) {
      arm(w, id);
    } else if (++done == kTimers) {
      loop.quit();
    }
  };
  for (UINT id = 1; id <= kTimers; ++id) {
    armed[id].period = USER_TIMER_MINIMUM + 7 * id % 31;
    arm(wnd, id);
  }
  // A safety net against a timer that never fires, not a measure of speed.
  QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
  loop.exec();

  EXPECT_EQ(done, kTimers);
  EXPECT_TRUE(early.empty()) << early.size() << " early firings, the first: " << early.front();
  EXPECT_TRUE(wnd.DestroyWindow());
}

// Whatever wakes a timer before its time (Qt rounds to whole milliseconds, a coarse system timer
// may be off by a few per cent), it fires only once its period has passed. Here it is woken at
// once when it is set, and again every few milliseconds while it waits.
TEST(RealClockTest, AnEarlyWakeUpIsPutOffUntilTheTimerIsDue) {
  using Clock = std::chrono::steady_clock;
  CTimerWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "timers", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, 0));
  QEventLoop loop;
  std::vector<Clock::duration> waited;
  Clock::time_point armedAt;
  wnd.onFire = [&](CTimerWnd& w, UINT id) {
    waited.push_back(Clock::now() - armedAt);
    w.KillTimer(id);
    loop.quit();
  };
  QTimer nudge;
  QObject::connect(&nudge, &QTimer::timeout, [] { platform::testing::WakeRealTimersNow(); });
  nudge.start(std::chrono::milliseconds(7));
  armedAt = Clock::now();
  ASSERT_EQ(wnd.SetTimer(1, 300, nullptr), 1u);
  platform::testing::WakeRealTimersNow();
  // A safety net against a timer that never fires, not a measure of speed.
  QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
  if (waited.empty()) loop.exec();

  ASSERT_EQ(waited.size(), 1u);
  EXPECT_GE(waited[0], std::chrono::milliseconds(300))
      << std::chrono::duration_cast<std::chrono::microseconds>(waited[0]).count() << " us";
  EXPECT_TRUE(wnd.DestroyWindow());
}

}  // namespace
