#pragma once
#include "platform/afx/FrameWnd.h"

// The program's only top-level window: covers the primary screen (what its panels leave of it)
// and keeps the same title for the whole run, following the primary screen when that changes
// until the user moves or sizes it; its only child is the slideshow view.
class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  CMainFrame();
  ~CMainFrame() override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

 protected:
  int OnCreate(LPCREATESTRUCT lpCreateStruct);
  void OnDisplayChange(UINT nImageDepth, int cxScreen, int cyScreen);
  DECLARE_MESSAGE_MAP()

 private:
  // The room the frame covers: the primary screen, less what its panels keep.
  static RECT PrimaryScreen();
};
