#pragma once
#include "platform/afx/FrameWnd.h"

// The program's only top-level window: covers the primary screen from its top-left corner and
// keeps the same title for the whole run, following the primary screen when that changes; its only
// child is the slideshow view.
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
  // The desktop window's client rectangle: the primary screen's size.
  static RECT PrimaryScreen();
};
