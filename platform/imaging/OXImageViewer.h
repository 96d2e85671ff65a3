#pragma once
// COXImageViewer: the imaging kit's picture window. It holds at most one picture (a CDib) and,
// on an 8-bit display, a halftone display copy of a colour picture made once per load. It fits
// the picture to the window (COXScrollWnd), erases only around the picture, and paints the whole
// bitmap into its rectangle by nearest-neighbour stretching, straight into the window's pixels
// and only where it repaints, keeping nothing of the pane's size (platform/imaging/Stretch.h).
// Each new picture is decoded into the memory of the one before it when it needs as much, else into
// memory of its own size once the old is let go: between loads the viewer holds the shown
// picture's bitmap and its JPEG stream (kept to make it again when a load fails half-way), and
// under 2 MiB the memory the next stream is read into, no more, all within kMaxPictureCost.

#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/Dib.h"
#include "platform/imaging/JpegFile.h"
#include "platform/imaging/OXScrollWnd.h"
#include "platform/imaging/Palette.h"

namespace platform {
class StretchCache;
}

// The viewer's own popup menu, built afresh for every context-menu request and gone after it.
struct COXViewerMenu {
  struct Item {
    UINT nID;
    std::string text;
  };
  std::vector<Item> items;
};

// Commands of the viewer's own menu.
constexpr UINT ID_OX_FIT_TO_WINDOW = 0xE900;
constexpr UINT ID_OX_ACTUAL_SIZE = 0xE901;

class COXImageViewer : public COXScrollWnd {
 public:
  COXImageViewer();
  ~COXImageViewer() override;

  // Loads, decodes and shows a JPEG file. FALSE on failure, with the picture, the scale and
  // the settings as they were and nothing repainted; FALSE too when the decoded picture cannot
  // be stored, and then the viewer holds no picture. Never shows or logs anything.
  BOOL LoadJPEGFile(LPCTSTR lpszPathName);

  void SetBackgroundColor(COLORREF clrBackground, BOOL bRedraw = TRUE);
  COLORREF GetBackgroundColor() const { return m_clrBackground; }

  // Realizes the picture's palette on an 8-bit display (foreground or background); with bRedraw
  // the window is redrawn at once when any entry changed. The number of changed entries; 0 when
  // no palette is needed.
  UINT DoRealizePalette(BOOL bRedraw = TRUE, BOOL bForeground = TRUE);

  BOOL HasPicture() const { return m_picture.IsEmpty() ? FALSE : TRUE; }
  const CDib& GetPicture() const { return m_picture; }
  const CDib& GetDisplayCopy() const { return m_displayCopy; }
  // The memory held for the picture: the bitmap's and the kept streams'.
  std::size_t GetHeldBytes() const {
    return m_picture.GetCapacity() + m_stream.capacity() + m_nextStream.capacity();
  }
  // The display's bits per pixel as the viewer last read them (read on first need).
  int GetDisplayBitsPerPixel();

 protected:
  // Asked before the viewer's popup menu is shown; the menu shows only when it answers TRUE.
  // The viewer's own answer is TRUE.
  virtual BOOL OnPrepareContextMenu(COXViewerMenu& menu, CPoint ptScreen);

  BOOL OnEraseBkgnd(CDC* pDC);
  void OnPaint();
  void OnContextMenu(CWnd* pWnd, CPoint point);
  int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message);
  void OnSetFocus(CWnd* pOldWnd);
  BOOL OnQueryNewPalette();
  void OnPaletteChanged(CWnd* pFocusWnd);
  void OnWinIniChange(LPCTSTR lpszSection);
  void OnFitToWindow();
  void OnActualSize();

  DECLARE_MESSAGE_MAP()

 private:
  const CPalette* GetNeededPalette() const;
  void MakeDisplayCopy();

  CDib m_picture;
  platform::JpegBytes m_stream;      // the picture's JPEG stream, to make it again after a failed load
  platform::JpegBytes m_nextStream;  // the next picture's stream while it loads; between loads, empty
  CDib m_displayCopy;
  CPalette m_palPicture;
  CPalette m_palDisplayCopy;
  COLORREF m_clrBackground;
  bool m_bMarginsStale = false;  // the background colour changed since the margins were last invalidated
  int m_nDisplayBits = 0;        // 0: not read yet
  std::unique_ptr<platform::StretchCache> m_stretch;  // the column table paints keep
};
