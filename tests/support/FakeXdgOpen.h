#pragma once
// A stand-in `xdg-open` for tests that click something which opens the web site. While one of
// these lives, PATH starts with a private directory holding an executable script named xdg-open
// that appends one line per call to a log (and keeps the environment of the latest); the real ShellExecuteA
// finds and runs it. PATH is put back when it goes.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace lumastra_test {

class FakeXdgOpen {
 public:
  FakeXdgOpen();
  ~FakeXdgOpen();
  FakeXdgOpen(const FakeXdgOpen&) = delete;
  FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

  // The calls recorded so far, oldest first; each is the list of arguments the opener was given.
  std::vector<std::vector<std::string>> Calls() const;
  // The environment the latest call ran with, one NAME=value a line as env(1) prints it; empty
  // before any call.
  std::vector<std::string> LastEnvironment() const;
  // Waits until at least n calls are recorded; false if the deadline passes first.
  bool WaitForCalls(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
  // Waits until no opener started by this process is still running or waiting to be reaped, so
  // Calls() is complete: "nothing was opened" can be asserted without guessing at a delay. False
  // if one is still there at the deadline (a hung opener, or a zombie nobody reaps).
  bool WaitUntilIdle(std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;

  // Between Hold and Release each opener, once it has recorded its call, keeps running.
  void Hold();
  void Release();

  const std::string& Directory() const { return m_dir; }

 private:
  std::string m_dir;
  std::string m_log;
  std::string m_hold;
  std::string m_environment;
  std::string m_savedPath;
  bool m_hadPath = false;
};

// PATH holds only an empty private directory while one lives: no xdg-open can be found.
class NoXdgOpenOnPath {
 public:
  NoXdgOpenOnPath();
  ~NoXdgOpenOnPath();
  NoXdgOpenOnPath(const NoXdgOpenOnPath&) = delete;
  NoXdgOpenOnPath& operator=(const NoXdgOpenOnPath&) = delete;

 private:
  std::string m_dir;
  std::string m_savedPath;
  bool m_hadPath = false;
};

// Processes named xdg-open whose parent is this process, zombies included.
std::vector<pid_t> OpenerChildren();
std::size_t CountOpenerChildren();
// What the one opener running now inherited (ChildDescriptors.h); a line saying so instead when
// there is no single one.
std::vector<std::string> WhatTheRunningOpenerInherits();

}  // namespace lumastra_test
