/*
 * Puts a recording shell script named xdg-open first on PATH, or leaves PATH with an empty
 * directory, and restores the old value afterwards. The script and the reading side communicate
 * only through files in a scratch directory: a call log, an environment dump and a hold file.
 * Running openers are found separately, by name and parent pid in /proc, so waiting for idleness
 * does not depend on the log. Teardown releases held openers and waits for them before it removes
 * the directory.
 */
#include "tests/support/FakeXdgOpen.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/ChildDescriptors.h"
#include "tests/support/Scratch.h"

namespace fs = std::filesystem;

namespace lumastra_test {
namespace {

// The flag keeps an unset PATH apart from an empty one, so that restoring can unset the variable
// again.
void SavePath(std::string& saved, bool& had) {
  const char* path = std::getenv("PATH");
  had = path != nullptr;
  saved = path ? path : "";
}

void RestorePath(const std::string& saved, bool had) {
  if (had)
    ::setenv("PATH", saved.c_str(), 1);
  else
    ::unsetenv("PATH");
}

// Each call's line goes out in one append, so calls that overlap never interleave their lines.
// While the hold file exists the opener stays running after it has recorded, as a browser that
// has not returned yet would.
std::string StubScript(const std::string& log, const std::string& hold, const std::string& environment) {
  // The paths stand inside single quotes in the script, where sh has no escape for a quote.
  for (const std::string* path : {&log, &hold, &environment})
    if (path->find('\'') != std::string::npos) throw std::runtime_error("unquotable path");
  // The environment is written under another name and renamed, so a reader does not see it half
  // written, and this comes before the log line, so a counted call already has its environment in
  // place. A call with the one argument "a b" logs 1, a tab, then a b.
  return "#!/bin/sh\n"
         "# Stand-in for xdg-open: one line per call, the argument count, then each argument,\n"
         "# separated by tabs.\n"
         "env > '" +
         environment + ".new' && mv -f '" + environment + ".new' '" + environment +
         "'\n"
         "line=$#\n"
         "for a in \"$@\"; do line=\"$line\t$a\"; done\n"
         "printf '%s\\n' \"$line\" >> '" +
         log +
         "'\n"
         "while [ -e '" +
         hold + "' ]; do sleep 0.02; done\n";
}

// Tests the condition before the clock, so even a zero deadline checks once.
template <typename Done>
bool WaitFor(std::chrono::milliseconds deadline, Done done) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

FakeXdgOpen::FakeXdgOpen() : m_dir(MakeScratchFolder("lumastra-xdg-open")) {
  m_log = m_dir + "/calls.log";
  m_hold = m_dir + "/hold";
  m_environment = m_dir + "/environment";
  const std::string script = m_dir + "/xdg-open";
  {
    std::ofstream out(script, std::ios::trunc);
    out << StubScript(m_log, m_hold, m_environment);
    if (!out) throw std::runtime_error("cannot write the xdg-open stand-in");
  }  // closed before anything can run it, or exec would find the file busy
  // A file made by ofstream has no execute permission, which exec requires.
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace);
  SavePath(m_savedPath, m_hadPath);
  // With nothing saved, a trailing colon would add the current directory to the search.
  const std::string path = m_hadPath && !m_savedPath.empty() ? m_dir + ":" + m_savedPath : m_dir;
  ::setenv("PATH", path.c_str(), 1);
}

FakeXdgOpen::~FakeXdgOpen() {
  // Must precede the wait: a held opener loops until the hold file is gone.
  Release();
  WaitUntilIdle();  // no opener outlives its directory
  RestorePath(m_savedPath, m_hadPath);
  std::error_code ignored;
  fs::remove_all(m_dir, ignored);
}

std::vector<std::vector<std::string>> FakeXdgOpen::Calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(m_log);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // getline reports no empty field after a final tab, so a single empty argument, logged as 1
    // and a tab, would otherwise read as no argument at all.
    if (line.ends_with('\t')) fields.emplace_back();  // a last argument that was empty
    if (fields.empty()) continue;
    // One argument holding a tab gives two fields against a logged count of 1, so the marker goes
    // in front of them.
    std::vector<std::string> args(fields.begin() + 1, fields.end());
    // The count guards against an argument that itself held a tab or a newline.
    if (std::to_string(args.size()) != fields.front())
      args.insert(args.begin(), "<unparsable: " + line + ">");
    calls.push_back(std::move(args));
  }
  return calls;
}

std::vector<std::string> FakeXdgOpen::LastEnvironment() const {
  std::vector<std::string> lines;
  std::ifstream in(m_environment);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool FakeXdgOpen::WaitForCalls(std::size_t n, std::chrono::milliseconds deadline) const {
  // Rereads the whole log on each poll.
  return WaitFor(deadline, [&] { return Calls().size() >= n; });
}

// Only the file's existence matters to the script, not its content.
void FakeXdgOpen::Hold() { std::ofstream(m_hold).put('\n'); }

void FakeXdgOpen::Release() {
  std::error_code ignored;
  fs::remove(m_hold, ignored);
}

bool FakeXdgOpen::WaitUntilIdle(std::chrono::milliseconds deadline) const {
  return WaitFor(deadline, [] { return CountOpenerChildren() == 0; });
}

NoXdgOpenOnPath::NoXdgOpenOnPath() : m_dir(MakeScratchFolder("lumastra-empty-path")) {
  SavePath(m_savedPath, m_hadPath);
  ::setenv("PATH", m_dir.c_str(), 1);
}

NoXdgOpenOnPath::~NoXdgOpenOnPath() {
  RestorePath(m_savedPath, m_hadPath);
  std::error_code ignored;
  fs::remove_all(m_dir, ignored);
}

std::size_t CountOpenerChildren() { return OpenerChildren().size(); }

std::vector<std::string> WhatTheRunningOpenerInherits() {
  const std::vector<pid_t> running = OpenerChildren();
  // Returning a line here keeps a check for an empty list from passing when no opener was there to
  // inspect.
  if (running.size() != 1) return {std::to_string(running.size()) + " openers running"};
  return InheritedDescriptors(running.front());
}

std::vector<pid_t> OpenerChildren() {
  const std::string self = std::to_string(::getpid());
  std::vector<pid_t> openers;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // gone meanwhile
    // pid (comm) state ppid ...: comm may hold spaces, so read around its parentheses.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // From "812 (xdg-open) S 700 ..." this takes xdg-open, and the rest yields state S and parent
    // 700.
    const std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (comm == "xdg-open" && ppid == self) openers.push_back(std::stoi(name));
  }
  return openers;
}

}  // namespace lumastra_test
