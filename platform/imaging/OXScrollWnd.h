#pragma once
// COXScrollWnd: the imaging kit's scrolling and zooming window. It keeps a content size in
// logical units (MM_TEXT only: one unit a pixel), fits the content to the window by one
// whole-percentage scale from 10 to 1000 (platform/imaging/FitRule.h), places it by an alignment
// code, and shows a scroll bar only in a direction where the drawn content is larger than the
// window. Arrow, Page Up/Down, Home, End and Tab keys and the wheel scroll only in a direction
// that has a bar. Derived classes draw the content into GetContentRect(). The window's client
// coordinates count device pixels (platform::NativeWindow::devicePixels), so all of this does.

#include "platform/afx/Wnd.h"
#include "platform/imaging/FitRule.h"

constexpr int MM_TEXT = 1;

class COXScrollWnd : public CWnd {
 public:
  // Where content smaller than the window sits: a 3 x 3 grid, read like a page.
  enum ContentAlignment {
    AlignTopLeft = 0,
    AlignTopCenter = 1,
    AlignTopRight = 2,
    AlignCenterLeft = 3,
    AlignCenter = 4,
    AlignCenterRight = 5,
    AlignBottomLeft = 6,
    AlignBottomCenter = 7,
    AlignBottomRight = 8,
  };

  COXScrollWnd();
  ~COXScrollWnd() override;

  // nMapMode must be MM_TEXT. Page and line are in screen pixels; 0 picks 100 and 10.
  void SetScrollSizes(int nMapMode, SIZE sizeTotal, SIZE sizePage = CSize(), SIZE sizeLine = CSize());
  CSize GetTotalSize() const { return m_sizeTotal; }
  CSize GetPageSize() const { return m_sizePage; }
  CSize GetLineSize() const { return m_sizeLine; }
  int GetMapMode() const { return m_nMapMode; }

  // With fit on and the window there, the fit is applied at once and after every change of
  // content or window size.
  void SetFitToWindow(BOOL bFit);
  BOOL GetFitToWindow() const { return m_bFitToWindow ? TRUE : FALSE; }
  // One of ContentAlignment; with bRedraw the window is invalidated, erased and updated at once.
  BOOL SetContentsAlignment(int nAlignment, BOOL bRedraw = TRUE);
  int GetContentsAlignment() const { return m_nAlignment; }

  // The scale in per cent (100 while fit is off).
  int GetZoomLevel() const { return m_layout.scale; }
  // Where the content is drawn, in client coordinates (its size is the drawn size).
  CRect GetContentRect() const { return CRect(m_layout.picture); }
  CPoint GetScrollPosition() const { return m_ptScroll; }

 protected:
  platform::NativeWindow CreateNativeWindow(const CREATESTRUCT& cs) override;
  // Recomputes scale, bars, scroll positions and placement from the current sizes.
  void UpdateLayout();
  // Scrolls by (dx, dy) drawn pixels, only in directions that have a bar; TRUE if it moved.
  BOOL ScrollBy(int dx, int dy);

  void OnSize(UINT nType, int cx, int cy);
  void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);

  DECLARE_MESSAGE_MAP()

 private:
  void ScrollTo(int nBar, int nPos);
  void OnScroll(int nBar, UINT nSBCode, UINT nPos);

  int m_nMapMode = MM_TEXT;
  CSize m_sizeTotal;
  CSize m_sizePage{100, 100};
  CSize m_sizeLine{10, 10};
  bool m_bFitToWindow = false;
  int m_nAlignment = AlignTopLeft;
  CPoint m_ptScroll;
  platform::FitLayout m_layout;
  bool m_bInLayout = false;
};
