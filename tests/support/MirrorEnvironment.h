#pragma once
// One picture mirror for a whole test program, the proxy of every transfer it makes; with a stem,
// also a scratch cache home (XDG_CACHE_HOME) of the program's own, where drive C: is made.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/Mirror.h"
#include "tests/support/Scratch.h"

namespace lumastra_test {

class MirrorEnvironment : public ::testing::Environment {
 public:
  // global is set to the mirror while it runs, for the tests to reach it.
  explicit MirrorEnvironment(PictureMirror*& global, std::string cacheStem = {})
      : m_global(global), m_cacheStem(std::move(cacheStem)) {}

  void SetUp() override {
    if (!m_cacheStem.empty()) {
      m_cache = MakeScratchFolder(m_cacheStem);
      ::setenv("XDG_CACHE_HOME", m_cache.c_str(), 1);
    }
    m_mirror = std::make_unique<PictureMirror>();
    m_global = m_mirror.get();
    UseMirrorAsProxy(*m_mirror);
  }
  void TearDown() override { Release(); }
  // Stops the mirror and removes the scratch cache; also what a child process does before it
  // ends without running destructors.
  void Release() {
    m_global = nullptr;
    m_mirror.reset();
    std::error_code ignored;
    if (!m_cache.empty()) std::filesystem::remove_all(m_cache, ignored);
    m_cache.clear();
  }

 private:
  PictureMirror*& m_global;
  std::string m_cacheStem;
  std::filesystem::path m_cache;
  std::unique_ptr<PictureMirror> m_mirror;
};

}  // namespace lumastra_test
