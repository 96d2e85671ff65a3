#pragma once
// The hooks by which tests and benchmarks reach into the platform: the only ones there are, all in
// one namespace. Each is defined beside the state it touches (the file named above it), so the
// shipping platform carries them: a setter or a probe each, inert until called (a null hook, a zero
// bound, a clock that is not started). The program never calls them (only the platform itself
// starts RunApplication with BeginRun), and no folder of the program may include this header
// (docs/architecture.md, "Who includes whom"). What only tests use (the manual clock, the scoped
// hooks that put things back, the queue-backed window) is in platform/testing/, namespace
// platform::testing, the platform_testing library that only tests and benchmarks link; it offers
// each plain hook under the hook's own name.
//
// A new seam follows the same pattern: the hook here, its definition in the file that owns the
// state, and the test-facing face in platform/testing/. The program's libraries keep their own
// hooks the same way (fetch/private/TestHooks.h, slideshow/private/TestHooks.h).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/win/Types.h"

namespace platform::hooks {

// platform/win/Timers.cpp: the timers' clock in a test's hand.
// Moves the running timers onto a clock standing at 0 (each due one period later); time stands
// still until AdvanceManualClock moves it.
void StartManualClock();
// Puts the running timers back on real time.
void StopManualClock();
// Moves the manual clock on by ms, firing on the calling thread every timer that falls due on
// the way, in deadline order (ties in the order they were set).
void AdvanceManualClock(std::chrono::milliseconds ms);
// Milliseconds the manual clock has moved since it started.
std::chrono::milliseconds ManualClockElapsed();
// How many timers run, and whether (window, id) does.
std::size_t RunningTimerCount();
bool TimerRuns(HWND hWnd, UINT_PTR nIDEvent);
// Wakes every real-clock timer this thread set at once, due or not, as an early wake-up of the
// system's timer would.
void WakeRealTimersNow();

// platform/win/Sleep.cpp: while a hook is set, Sleep calls it (on the sleeping thread) with the
// milliseconds asked for instead of sleeping. An empty one sleeps for real again; a thread already
// inside the old hook finishes it.
void SetSleepHook(std::function<void(DWORD)> hook);

// platform/win/FileCopy.cpp: runs inside CopyFileA once its temporary holds every byte, just before
// it takes the target's name. Null for none.
void SetBeforeCopyRename(void (*hook)());

// platform/win/FileReplace.cpp: the file-system calls that replace or remove a picture file, and
// an observer told after each how long it took. Null (the default) for none.
enum class FileCall {
  truncate,  // emptying a file in place (a truncating open off the drive, or of an empty file)
  unlink,    // removing a name: the old file a truncating open replaces, an old target, a deletion
  create,    // making a fresh file in the place of one that held data
  rename,    // a copy's temporary taking the target's name
  link,      // a file taking a second name (the display file as the completed download)
};
using FileCallObserver = void (*)(FileCall call, std::chrono::steady_clock::duration took);
void SetFileCallObserver(FileCallObserver observer);

// platform/afx/WinApp.cpp: forgets the quit message of an earlier run (RunApplication starts with
// this), and tells whether the first quit since was the program's own rather than the desktop's.
void BeginRun();
bool QuitWasRequested();

// platform/afx/DC.cpp: the display depth device contexts report; 0 for the real display's.
void OverrideDisplayBitsPerPixel(int bits);

// platform/imaging/Palette.cpp: the emulated system palette after the realizations so far.
std::array<COLORREF, 256> SystemPaletteEntries();

// platform/imaging/JpegFile.cpp: the bound a decode's work is judged against; 0 for the real one.
void SetJpegDecodeWorkBound(std::uint64_t bound);

// platform/imaging/Stretch.cpp: for the process's first stretch (when the stretch's helper threads
// start), so many helpers are tried (0: one a core beyond the first, at most three), and the start
// of helper failingFrom and of every later one fails as one the system cannot give would (0: none).
void SetStretchHelperStarts(int helpers, int failingFrom);

// platform/inet/Transfer.cpp: the window over which the slow-transfer floor is judged; zero or
// less for the real one.
void SetSlowTransferWindow(std::chrono::milliseconds window);

}  // namespace platform::hooks
