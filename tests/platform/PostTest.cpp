// Messages posted from other threads: they arrive on the window's thread, once each, in the
// order they were posted, and a window that is gone receives nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <vector>

#include "platform/afx/Wnd.h"
#include "tests/support/BoundedThread.h"

namespace {

// Drives a window from a second thread through PostMessageA and SendMessageA and checks what its
// message map delivers. Both handlers append to a vector owned by the test, noting the thread they
// ran on. That vector has no lock, so it relies on the handlers running on the thread that reads
// it. Delivery needs that thread to run its event loop, so each test pumps events before judging
// the result.
constexpr UINT WM_TEST_SEQUENCE = WM_USER + 100;
constexpr UINT WM_TEST_QUESTION = WM_USER + 101;

struct Arrival {
  WPARAM index;
  QThread* thread;
};

class CReceiverWnd : public CWnd {
 public:
  explicit CReceiverWnd(std::vector<Arrival>& arrivals) : m_arrivals(arrivals) {}

 protected:
  LRESULT OnSequence(WPARAM wParam, LPARAM) {
    m_arrivals.push_back({wParam, QThread::currentThread()});
    return 0;
  }
  LRESULT OnQuestion(WPARAM wParam, LPARAM lParam) {
    m_arrivals.push_back({wParam, QThread::currentThread()});
    // The product shows the sender that this handler produced the reply: 6 and 7 give 42.
    return static_cast<LRESULT>(wParam) * lParam;
  }
  DECLARE_MESSAGE_MAP()

 private:
  // Held by reference, so the vector must be declared before the window and outlive it.
  std::vector<Arrival>& m_arrivals;
};

BEGIN_MESSAGE_MAP(CReceiverWnd, CWnd)
  ON_MESSAGE(WM_TEST_SEQUENCE, OnSequence)
  ON_MESSAGE(WM_TEST_QUESTION, OnQuestion)
END_MESSAGE_MAP()

TEST(PostTest, PostsFromAnotherThreadArriveOnceInOrderOnTheWindowsThread) {
  std::vector<Arrival> arrivals;
  CReceiverWnd wnd(arrivals);
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, 0));
  constexpr WPARAM kCount = 500;
  const HWND hwnd = wnd.GetSafeHwnd();
  lumastra_test::BoundedThread poster([hwnd] {
    for (WPARAM i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessageA(hwnd, WM_TEST_SEQUENCE, i, 0));
  });
  poster.Join();
  // Nothing is handled until the window's thread runs its event loop.
  EXPECT_TRUE(arrivals.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return arrivals.size() >= kCount; }));
  // The wait ends as soon as 500 have arrived; this extra pass lets a duplicate show up before the
  // exact count.
  QCoreApplication::processEvents();
  ASSERT_EQ(arrivals.size(), kCount);
  for (WPARAM i = 0; i < kCount; ++i) {
    EXPECT_EQ(arrivals[i].index, i);
    EXPECT_EQ(arrivals[i].thread, QCoreApplication::instance()->thread());
  }
}

TEST(PostTest, PostToADestroyedWindowDoesNothing) {
  std::vector<Arrival> arrivals;
  CReceiverWnd wnd(arrivals);
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, 0));
  const HWND hwnd = wnd.GetSafeHwnd();
  // Queued before the window goes: dropped with it.
  ASSERT_TRUE(PostMessageA(hwnd, WM_TEST_SEQUENCE, 1, 0));
  wnd.DestroyWindow();
  // Starts true, so only a refused post can make the check below pass.
  bool posted = true;
  lumastra_test::BoundedThread late([&] { posted = PostMessageA(hwnd, WM_TEST_SEQUENCE, 2, 0) != FALSE; });
  late.Join();
  EXPECT_FALSE(posted);
  // Had the handler run, the answer would be 12, not 0.
  EXPECT_EQ(SendMessageA(hwnd, WM_TEST_QUESTION, 3, 4), 0);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(arrivals.empty());
}

TEST(PostTest, SendFromAnotherThreadRunsOnTheWindowsThreadAndReturnsTheAnswer) {
  std::vector<Arrival> arrivals;
  CReceiverWnd wnd(arrivals);
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, 0));
  const HWND hwnd = wnd.GetSafeHwnd();
  LRESULT answer = 0;
  bool done = false;
  lumastra_test::BoundedThread asker([&] {
    answer = SendMessageA(hwnd, WM_TEST_QUESTION, 6, 7);
    done = true;
  });
  // The wait pumps events so the handler can run while the asker is held in its send. The outcome
  // is asserted only after the join, because the asker's lambda writes to this function's locals.
  const bool finished = QTest::qWaitFor([&] { return !arrivals.empty(); });
  asker.Join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, 42);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].thread, QCoreApplication::instance()->thread());
}

}  // namespace
