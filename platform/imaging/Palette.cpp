/*
 * Holds one mutex-guarded table of 256 colours for the process, into which a created palette is
 * copied entry by entry, while a hook hands out a snapshot.
 */
#include "platform/imaging/Palette.h"

#include <mutex>

#include "platform/private/TestHooks.h"

namespace {
std::mutex g_systemPaletteLock;
std::array<COLORREF, 256> g_systemPalette{};
}  // namespace

BOOL CPalette::CreatePalette(const std::array<COLORREF, 256>& entries) {
  m_entries = entries;
  m_bCreated = true;
  return TRUE;
}

namespace platform {

UINT RealizeSystemPalette(const CPalette& palette, BOOL background) {
  if (!palette.IsCreated() || background) return 0;
  std::lock_guard lock(g_systemPaletteLock);
  UINT changed = 0;
  // Only differing entries are written and counted, so realizing the same palette twice in a row
  // returns 0 the second time.
  for (std::size_t i = 0; i < g_systemPalette.size(); ++i) {
    if (g_systemPalette[i] != palette.GetEntries()[i]) {
      g_systemPalette[i] = palette.GetEntries()[i];
      ++changed;
    }
  }
  return changed;
}

std::array<COLORREF, 256> hooks::SystemPaletteEntries() {
  std::lock_guard lock(g_systemPaletteLock);
  return g_systemPalette;
}

}  // namespace platform
