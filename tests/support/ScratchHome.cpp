/*
 * Makes one scratch folder per process, points HOME and the XDG variables into it, and removes it
 * at normal exit.
 */
#include "tests/support/ScratchHome.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/Scratch.h"

namespace lumastra_test {
namespace {

// Never freed, so the string still exists when the exit handler reads it.
std::string* g_home = nullptr;

void RemoveScratchHome() {
  std::error_code ignored;
  std::filesystem::remove_all(*g_home, ignored);
}

}  // namespace

void UseScratchHome() {
  // A second call keeps the first home and registers no second handler.
  if (g_home) return;
  g_home = new std::string(MakeScratchFolder("lumastra-home"));
  ::setenv("HOME", g_home->c_str(), 1);
  for (const auto& [variable, folder] : {std::pair{"XDG_CACHE_HOME", "/.cache"},
                                         {"XDG_CONFIG_HOME", "/.config"},
                                         {"XDG_DATA_HOME", "/.local/share"},
                                         {"XDG_STATE_HOME", "/.local/state"}})
    ::setenv(variable, (*g_home + folder).c_str(), 1);
  std::atexit(RemoveScratchHome);
}

}  // namespace lumastra_test
