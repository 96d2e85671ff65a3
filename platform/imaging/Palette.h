#pragma once
// Logical palettes and the display's palette, for 8-bit displays. Qt draws in true colour on
// every display we run on, so the system palette is emulated: one table of 256 entries for the
// process, which realizing a palette in the foreground fills, as the system's palette manager
// does for the active window. Realizing in the background maps onto what is there and changes
// nothing. The counts of changed entries are what the palette manager would report.

#include <array>

#include "platform/win/Types.h"

class CPalette {
 public:
  CPalette() = default;
  BOOL CreatePalette(const std::array<COLORREF, 256>& entries);
  void DeleteObject() { m_bCreated = false; }
  bool IsCreated() const { return m_bCreated; }
  const std::array<COLORREF, 256>& GetEntries() const { return m_entries; }

 private:
  std::array<COLORREF, 256> m_entries{};
  bool m_bCreated = false;
};

namespace platform {

// Realizes palette into the emulated system palette; the number of entries that changed.
UINT RealizeSystemPalette(const CPalette& palette, BOOL background);

}  // namespace platform
