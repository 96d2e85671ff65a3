#include "platform/win/Timers.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/private/TestHooks.h"
#include "platform/win/Handles.h"

namespace {

using Key = std::pair<std::uintptr_t, UINT_PTR>;

struct Timer {
  UINT period = USER_TIMER_MINIMUM;
  TIMERPROC proc = nullptr;
  std::uint64_t seq = 0;           // arming order, to break ties between equal deadlines
  std::int64_t deadline = 0;       // manual clock only
  std::unique_ptr<QTimer> qtimer;  // real clock only
  // Real clock only: the moment the timer is due. Qt may wake a timer up to a millisecond before
  // its time (it rounds), and a pace must never be early, so a firing before this is put off.
  std::chrono::steady_clock::time_point due;
};

struct State {
  std::mutex mutex;
  std::map<Key, Timer> timers;
  bool manual = false;
  std::int64_t manualNow = 0;
  std::uint64_t nextSeq = 1;
  UINT_PTR nextThreadTimerId = 0x7F00;
  // The QTimer whose timeout is being delivered: it must not be deleted under its own signal.
  QTimer* firing = nullptr;
};

State& TheState() {
  static State* state = new State;  // never destroyed: windows may end their timers at exit
  return *state;
}

Key KeyOf(HWND hwnd, UINT_PTR id) { return {reinterpret_cast<std::uintptr_t>(hwnd), id}; }

void Deliver(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
  if (proc) {
    proc(hwnd, WM_TIMER, id, GetTickCount());
    return;
  }
  if (!IsWindow(hwnd)) {
    KillTimer(hwnd, id);
    return;
  }
  SendMessageA(hwnd, WM_TIMER, id, 0);
}

// Lets go of a QTimer, deferring the deletion when it is the one being delivered.
void Discard(State& state, std::unique_ptr<QTimer> qtimer) {
  if (!qtimer) return;
  qtimer->stop();
  if (qtimer.get() == state.firing) {
    qtimer.release()->deleteLater();
  }
}

using RealClock = std::chrono::steady_clock;

// Waits for the due moment, rounded up to whole milliseconds (Qt's unit), so it is never cut short.
void Arm(QTimer& qtimer, RealClock::time_point due) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - RealClock::now());
  qtimer.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
}

void FireReal(Key key, QTimer* source) {
  auto& state = TheState();
  TIMERPROC proc = nullptr;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.timers.find(key);
    if (it == state.timers.end() || it->second.qtimer.get() != source) return;
    Timer& timer = it->second;
    const auto now = RealClock::now();
    if (now < timer.due) {
      Arm(*source, timer.due);
      return;
    }
    // The next firing counts a whole period from this one, so no two come closer than that.
    timer.due = now + std::chrono::milliseconds(timer.period);
    Arm(*source, timer.due);
    proc = timer.proc;
  }
  QTimer* outer = std::exchange(state.firing, source);
  Deliver(reinterpret_cast<HWND>(key.first), key.second, proc);
  state.firing = outer;
}

void StartReal(Key key, Timer& timer) {
  if (!timer.qtimer) {
    timer.qtimer = std::make_unique<QTimer>();
    QTimer* raw = timer.qtimer.get();
    // Precise: a coarse timer may fire up to 5% early, and the pace's interval is a lower bound.
    raw->setTimerType(Qt::PreciseTimer);
    raw->setSingleShot(true);
    QObject::connect(raw, &QTimer::timeout, raw, [key, raw] { FireReal(key, raw); });
  }
  timer.due = RealClock::now() + std::chrono::milliseconds(timer.period);
  Arm(*timer.qtimer, timer.due);
}

}  // namespace

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  if (hWnd && !IsWindow(hWnd)) return 0;
  if (!hWnd && !lpTimerFunc) return 0;
  auto& state = TheState();
  std::lock_guard lock(state.mutex);
  if (!hWnd) nIDEvent = state.nextThreadTimerId++;
  const Key key = KeyOf(hWnd, nIDEvent);
  Timer& timer = state.timers[key];
  timer.period = std::max(uElapse, USER_TIMER_MINIMUM);
  timer.proc = lpTimerFunc;
  timer.seq = state.nextSeq++;
  if (state.manual) {
    timer.deadline = state.manualNow + timer.period;
  } else {
    StartReal(key, timer);
  }
  return nIDEvent ? nIDEvent : 1;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  auto& state = TheState();
  std::unique_ptr<QTimer> doomed;
  {
    std::lock_guard lock(state.mutex);
    auto it = state.timers.find(KeyOf(hWnd, uIDEvent));
    if (it == state.timers.end()) return FALSE;
    doomed = std::move(it->second.qtimer);
    state.timers.erase(it);
  }
  Discard(state, std::move(doomed));
  return TRUE;
}

DWORD GetTickCount() {
  auto& state = TheState();
  {
    std::lock_guard lock(state.mutex);
    if (state.manual) return static_cast<DWORD>(state.manualNow);
  }
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace platform {

void KillWindowTimers(HWND hWnd) {
  auto& state = TheState();
  std::vector<std::unique_ptr<QTimer>> doomed;
  {
    std::lock_guard lock(state.mutex);
    const auto owner = reinterpret_cast<std::uintptr_t>(hWnd);
    for (auto it = state.timers.lower_bound({owner, 0});
         it != state.timers.end() && it->first.first == owner;) {
      doomed.push_back(std::move(it->second.qtimer));
      it = state.timers.erase(it);
    }
  }
  for (auto& qtimer : doomed) Discard(state, std::move(qtimer));
}

}  // namespace platform

namespace platform::hooks {

std::size_t RunningTimerCount() {
  auto& state = TheState();
  std::lock_guard lock(state.mutex);
  return state.timers.size();
}

bool TimerRuns(HWND hWnd, UINT_PTR nIDEvent) {
  auto& state = TheState();
  std::lock_guard lock(state.mutex);
  return state.timers.count(KeyOf(hWnd, nIDEvent)) != 0;
}

void WakeRealTimersNow() {
  auto& state = TheState();
  std::vector<std::pair<Key, QTimer*>> armed;
  {
    std::lock_guard lock(state.mutex);
    for (const auto& [key, timer] : state.timers) {
      if (timer.qtimer && timer.qtimer->thread() == QThread::currentThread())
        armed.emplace_back(key, timer.qtimer.get());
    }
  }
  // FireReal looks each one up again: a handler may have ended or replaced the others meanwhile.
  for (const auto& [key, qtimer] : armed) FireReal(key, qtimer);
}

void StartManualClock() {
  auto& state = TheState();
  std::vector<std::unique_ptr<QTimer>> doomed;
  {
    std::lock_guard lock(state.mutex);
    state.manual = true;
    state.manualNow = 0;
    for (auto& [key, timer] : state.timers) {
      timer.deadline = timer.period;
      doomed.push_back(std::move(timer.qtimer));
    }
  }
  for (auto& qtimer : doomed) Discard(state, std::move(qtimer));
}

void StopManualClock() {
  auto& state = TheState();
  std::lock_guard lock(state.mutex);
  state.manual = false;
  for (auto& [key, timer] : state.timers) StartReal(key, timer);
}

void AdvanceManualClock(std::chrono::milliseconds ms) {
  auto& state = TheState();
  std::int64_t target = 0;
  {
    std::lock_guard lock(state.mutex);
    target = state.manualNow + std::max<std::int64_t>(ms.count(), 0);
  }
  for (;;) {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    TIMERPROC proc = nullptr;
    {
      std::lock_guard lock(state.mutex);
      auto due = state.timers.end();
      for (auto it = state.timers.begin(); it != state.timers.end(); ++it) {
        const Timer& t = it->second;
        if (t.deadline > target) continue;
        if (due == state.timers.end() || t.deadline < due->second.deadline ||
            (t.deadline == due->second.deadline && t.seq < due->second.seq)) {
          due = it;
        }
      }
      if (due == state.timers.end()) {
        state.manualNow = target;
        return;
      }
      state.manualNow = due->second.deadline;
      due->second.deadline += due->second.period;
      hwnd = reinterpret_cast<HWND>(due->first.first);
      id = due->first.second;
      proc = due->second.proc;
    }
    Deliver(hwnd, id, proc);
  }
}

std::chrono::milliseconds ManualClockElapsed() {
  auto& state = TheState();
  std::lock_guard lock(state.mutex);
  return std::chrono::milliseconds(state.manualNow);
}

}  // namespace platform::hooks
