#pragma once
// A thread of a test's own that must end within a deadline. Join waits so long at most; a thread
// still running then fails the test and ends the test program at once, instead of hanging the run
// until its limit: nothing else is safe, as the thread may still be using what the test would
// free next. It says so on standard error and ends with exit code 1, which fails the test without
// GoogleTest, so that the benchmarks share the helpers built on it.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace lumastra_test {

class BoundedThread {
 public:
  template <typename Work>
  explicit BoundedThread(Work work) : m_state(std::make_shared<State>()) {
    m_thread = std::thread([state = m_state, work = std::move(work)]() mutable {
      work();
      std::lock_guard lock(state->mutex);
      state->done = true;
      state->changed.notify_all();
    });
  }
  ~BoundedThread() {
    if (m_thread.joinable()) Join();
  }
  BoundedThread(const BoundedThread&) = delete;
  BoundedThread& operator=(const BoundedThread&) = delete;

  void Join(std::chrono::milliseconds deadline = std::chrono::seconds(60), const char* what = "a thread") {
    std::unique_lock lock(m_state->mutex);
    if (!m_state->changed.wait_for(lock, deadline, [&] { return m_state->done; })) {
      std::fflush(nullptr);
      std::fprintf(stderr, "Failure: %s of the test has not ended within %lld ms\n", what,
                   static_cast<long long>(deadline.count()));
      std::_Exit(1);
    }
    lock.unlock();
    m_thread.join();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  std::shared_ptr<State> m_state;
  std::thread m_thread;
};

}  // namespace lumastra_test
