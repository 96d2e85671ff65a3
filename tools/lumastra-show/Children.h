#pragma once
// The launcher's children and the signals that end a run. The stop signals (TERM, INT, HUP) and
// the children's ends are read from one signal descriptor, so the launcher acts on them in its own
// loop, in order, never inside a handler.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace show {

using Clock = std::chrono::steady_clock;

// Opens /dev/null on whichever of descriptors 0, 1 and 2 our parent left closed, so that no
// descriptor of ours takes their numbers and reaches a child in their place.
void KeepStandardDescriptors();

// Blocks the stop signals and SIGCHLD and returns the descriptor that reads them (-1 on failure).
// SIGCHLD gets its default action back first: a parent that ignored it would have the kernel reap
// our children, and their ends would never be seen.
int WatchSignals();

// A stop signal read from the signal descriptor, or 0 for none (the children's ends are not).
int StopSignal(int signals);

// A child with every signal back at its default and unblocked, in a process group of its own (so a
// Ctrl+C at the terminal reaches only us and we end things in order), that ends with us. The given
// descriptors become its standard ones (-1: ours), extraFd (when >= 0) its descriptor 3, and no
// other descriptor of ours reaches it.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int stdinFd, int stdoutFd, int stderrFd, int extraFd = -1);

// The child's exit status (128 + the signal for a death by signal) once it has ended; nothing while
// it runs. A child that is no longer ours to wait for (ECHILD) has ended too, its status unknown: 1.
std::optional<int> Reap(pid_t pid, bool block);

// SIGTERM, then up to grace for it to end, then SIGKILL; its exit status.
int StopChild(pid_t pid, std::chrono::milliseconds grace);

// One read of fd, waiting for it until deadline and no longer than a stop signal takes to come:
// read()'s result (0 at the end), or -1 when the deadline passed, a stop signal came (stopSignal
// then names it) or the wait failed.
ssize_t ReadBefore(int fd, int signals, Clock::time_point deadline, char* buffer, std::size_t size,
                   int& stopSignal);

// Writes all of bytes to fd (retrying short writes); false when it cannot.
bool WriteAll(int fd, const std::string& bytes);

// The executable named in $PATH, or empty.
std::string FindInPath(const std::string& name);

// The first line a helper program writes (without its line end), read within deadline; empty when
// it fails, writes nothing, more than a path's worth or two lines. A stop signal meanwhile ends
// the wait (stopSignal says which). The helper and whatever it started are killed afterwards.
std::string HelperAnswer(const std::vector<std::string>& argv, int signals,
                         std::chrono::milliseconds deadline, int& stopSignal);

}  // namespace show
