#include "platform/imaging/OXImageViewer.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include "platform/afx/private/WndPrivate.h"
#include "platform/imaging/Halftone.h"
#include "platform/imaging/JpegFile.h"
#include "platform/imaging/Stretch.h"

BEGIN_MESSAGE_MAP(COXImageViewer, COXScrollWnd)
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_WM_CONTEXTMENU()
  ON_WM_MOUSEACTIVATE()
  ON_WM_SETFOCUS()
  ON_WM_QUERYNEWPALETTE()
  ON_WM_PALETTECHANGED()
  ON_WM_WININICHANGE()
  ON_COMMAND(ID_OX_FIT_TO_WINDOW, OnFitToWindow)
  ON_COMMAND(ID_OX_ACTUAL_SIZE, OnActualSize)
END_MESSAGE_MAP()

COXImageViewer::COXImageViewer()
    : m_clrBackground(GetSysColor(COLOR_WINDOW)), m_stretch(std::make_unique<platform::StretchCache>()) {}

COXImageViewer::~COXImageViewer() = default;

BOOL COXImageViewer::LoadJPEGFile(LPCTSTR lpszPathName) {
  // Decoded into the picture's own memory where the new picture needs as much, else into memory
  // of its size taken once the old is let go (CDib::Create), so only one bitmap is ever held, and
  // never more than the picture shown. What is kept in reserve for a failed load is the shown
  // picture's stream (typically a tenth of its bitmap, less the segments the decoder skips),
  // counted with the bitmap and the next stream against kMaxPictureCost: a decode that fails after
  // it began to write the rows makes the shown picture again from it, pixel for pixel, before
  // anything is repainted. Nothing on screen changes meanwhile: the window keeps its pixels.
  const bool hadPicture = HasPicture() != FALSE;
  const CRect rcBefore = GetContentRect();
  bool touched = false;
  switch (platform::DecodeJPEGFile(lpszPathName, m_picture, &m_nextStream, &touched, m_stream.capacity())) {
    case platform::JpegResult::ok:
      break;
    case platform::JpegResult::failed:
      // Picture, scale and settings stay; nothing is repainted.
      if (!touched) return FALSE;
      if (m_stream.empty()) {
        m_picture.Free();  // there was no picture: a half-decoded one must not show
        return FALSE;
      }
      // Made again with the failed stream gone, in the memory it has where that stays within
      // kMaxPictureCost, else in memory of its own size, as when it was first loaded.
      m_nextStream = platform::JpegBytes();
      if (platform::DecodeJPEGBytes(m_stream, m_picture) == platform::JpegResult::ok) return FALSE;
      m_picture.Free();
      if (platform::DecodeJPEGBytes(m_stream, m_picture) == platform::JpegResult::ok) return FALSE;
      [[fallthrough]];  // it decoded before: only refused memory can stop it now
    case platform::JpegResult::noMemory:
      // The system refused the memory: the new picture cannot be kept, and the old one is let go
      // too, as a viewer that had freed it to make room would have. The pane is empty from its
      // next repaint on, and all the memory goes back.
      m_picture.Free();
      m_stream = platform::JpegBytes();
      m_nextStream = platform::JpegBytes();
      m_displayCopy.Free();
      m_palPicture.DeleteObject();
      m_palDisplayCopy.DeleteObject();
      *m_stretch = platform::StretchCache();
      SetScrollSizes(MM_TEXT, CSize(0, 0), GetPageSize(), GetLineSize());
      return FALSE;
  }
  // The shown picture's stream is the one kept; the one before goes, but for a small one's memory,
  // which the next stream is read into. Nothing of a picture's size is in the heap (LargeBlock.h),
  // so there is no heap to trim: a trim here only held the next decode's allocations up.
  m_stream.swap(m_nextStream);
  if (m_nextStream.capacity() >= platform::kLargeBlockBytes) {
    m_nextStream = platform::JpegBytes();
  } else {
    m_nextStream.clear();
  }
  m_stretch->Reset();
  m_palPicture.DeleteObject();
  if (m_picture.HasColorTable()) m_palPicture.CreatePalette(m_picture.GetColorTable());
  MakeDisplayCopy();
  SetScrollSizes(MM_TEXT, CSize(m_picture.GetWidth(), m_picture.GetHeight()), CSize(100, 100), CSize(10, 10));
  if (IsWindow()) {
    // What lies outside both the old picture's rectangle and the new one's is margin painted in
    // the background colour already: only the two rectangles are painted and sent to the screen
    // again (a quarter less of a full-screen pane between pictures of one shape).
    const CRect rcAfter = GetContentRect();
    CRect rcBoth;
    if (hadPicture && !m_bMarginsStale && rcBoth.UnionRect(&rcBefore, &rcAfter)) {
      InvalidateRect(&rcBoth, TRUE);
    } else {
      Invalidate(TRUE);
    }
    m_bMarginsStale = false;
  }
  return TRUE;
}

// Made once per load: the display copy is what every paint draws on an 8-bit display, so the
// dither never runs while painting. It is made in the old copy's memory where that fits.
void COXImageViewer::MakeDisplayCopy() {
  m_palDisplayCopy.DeleteObject();
  if (m_picture.HasColorTable() || GetDisplayBitsPerPixel() != 8) {
    m_displayCopy.Free();
    return;
  }
  if (platform::DitherToHalftone(m_picture, m_displayCopy)) {
    m_palDisplayCopy.CreatePalette(m_displayCopy.GetColorTable());
  }
}

int COXImageViewer::GetDisplayBitsPerPixel() {
  if (m_nDisplayBits == 0) {
    CClientDC dc(this);
    m_nDisplayBits = dc.GetDeviceCaps(BITSPIXEL);
  }
  return m_nDisplayBits;
}

void COXImageViewer::SetBackgroundColor(COLORREF clrBackground, BOOL bRedraw) {
  if (clrBackground != m_clrBackground) m_bMarginsStale = true;  // the next load repaints them all
  m_clrBackground = clrBackground;
  if (bRedraw && IsWindow()) {
    Invalidate(TRUE);
    UpdateWindow();
  }
}

const CPalette* COXImageViewer::GetNeededPalette() const {
  if (m_nDisplayBits != 8) return nullptr;
  if (!m_displayCopy.IsEmpty() && m_palDisplayCopy.IsCreated()) return &m_palDisplayCopy;
  if (m_picture.HasColorTable() && m_palPicture.IsCreated()) return &m_palPicture;
  return nullptr;
}

UINT COXImageViewer::DoRealizePalette(BOOL bRedraw, BOOL bForeground) {
  GetDisplayBitsPerPixel();
  const CPalette* pPalette = GetNeededPalette();
  if (!pPalette || !IsWindow()) return 0;
  const UINT nChanged = platform::RealizeSystemPalette(*pPalette, bForeground ? FALSE : TRUE);
  if (nChanged > 0 && bRedraw) {
    Invalidate(TRUE);
    UpdateWindow();
  }
  return nChanged;
}

// Only the margins: the picture's own rectangle is painted over whole by OnPaint, so erasing it
// first would only make it flicker.
BOOL COXImageViewer::OnEraseBkgnd(CDC* pDC) {
  CRect rcClient;
  GetClientRect(&rcClient);
  if (m_picture.IsEmpty()) {
    pDC->FillSolidRect(&rcClient, m_clrBackground);
    return TRUE;
  }
  const CRect rc = GetContentRect();
  const CRect margins[] = {
      {rc.right, rc.top, rcClient.right, rc.bottom},                // right of it
      {rcClient.left, rc.bottom, rcClient.right, rcClient.bottom},  // below it
      {rcClient.left, rcClient.top, rcClient.right, rc.top},        // above it
      {rcClient.left, rc.top, rc.left, rc.bottom},                  // left of it
  };
  for (const CRect& m : margins) {
    if (!m.IsRectEmpty()) pDC->FillSolidRect(&m, m_clrBackground);
  }
  return TRUE;
}

void COXImageViewer::OnPaint() {
  CPaintDC dc(this);
  QPainter* painter = platform::PainterOf(&dc);
  if (!painter || m_picture.IsEmpty()) return;
  GetDisplayBitsPerPixel();
  const bool useCopy = m_nDisplayBits == 8 && !m_displayCopy.IsEmpty();
  const CDib& source = useCopy ? m_displayCopy : m_picture;
  // A bitmap with a palette is drawn with it selected, not forced into the background, and
  // realized for the drawing: while the program is in front its colours go into the system
  // palette (a grey picture after a colour one needs its ramp); behind, they are mapped onto it.
  if (const CPalette* pPalette = GetNeededPalette()) {
    const QWidget* widget = platform::ClientWidget(this);
    const bool inFront = widget && widget->isActiveWindow();
    platform::RealizeSystemPalette(*pPalette, inFront ? FALSE : TRUE);
  }
  CRect rcClient;
  GetClientRect(&rcClient);
  platform::StretchDraw(*painter, source, GetContentRect(), dc.m_ps.rcPaint, rcClient, *m_stretch);
}

int COXImageViewer::OnMouseActivate(CWnd*, UINT, UINT) {
  SetFocus();
  return MA_NOACTIVATE;
}

void COXImageViewer::OnSetFocus(CWnd* pOldWnd) {
  CWnd::OnSetFocus(pOldWnd);
  DoRealizePalette(TRUE, TRUE);
}

BOOL COXImageViewer::OnQueryNewPalette() { return DoRealizePalette(TRUE, FALSE) > 0 ? TRUE : FALSE; }

void COXImageViewer::OnPaletteChanged(CWnd* pFocusWnd) {
  if (pFocusWnd != this) DoRealizePalette(TRUE, FALSE);
}

// The system's settings may have changed the display: read its depth again at the next need.
void COXImageViewer::OnWinIniChange(LPCTSTR lpszSection) {
  CWnd::OnWinIniChange(lpszSection);
  m_nDisplayBits = 0;
}

BOOL COXImageViewer::OnPrepareContextMenu(COXViewerMenu&, CPoint) { return TRUE; }

// The menu is built for this request only; it shows only when the hook says so, and the request
// goes no further either way.
void COXImageViewer::OnContextMenu(CWnd*, CPoint point) {
  COXViewerMenu menu;
  menu.items = {{ID_OX_FIT_TO_WINDOW, "&Fit to Window"}, {ID_OX_ACTUAL_SIZE, "&Actual Size"}};
  if (point.x == -1 && point.y == -1) {
    // From the keyboard: at the middle of the pane.
    CRect rc;
    GetClientRect(&rc);
    point = rc.CenterPoint();
    ClientToScreen(&point);
  }
  if (!OnPrepareContextMenu(menu, point) || menu.items.empty()) return;
  QWidget* owner = platform::ClientWidget(this);
  if (!owner) return;
  auto* popup = new QMenu(owner);  // owned by the pane's widget, deleted when it closes
  popup->setAttribute(Qt::WA_DeleteOnClose);
  const HWND hwnd = GetSafeHwnd();
  for (const COXViewerMenu::Item& item : menu.items) {
    const UINT id = item.nID;
    QObject::connect(popup->addAction(QString::fromLocal8Bit(item.text.c_str())), &QAction::triggered, popup,
                     [hwnd, id] { ::PostMessageA(hwnd, WM_COMMAND, id, 0); });
  }
  popup->popup(QPoint(point.x, point.y));
}

void COXImageViewer::OnFitToWindow() {
  SetFitToWindow(TRUE);
  Invalidate(TRUE);
}

void COXImageViewer::OnActualSize() {
  SetFitToWindow(FALSE);
  Invalidate(TRUE);
}
