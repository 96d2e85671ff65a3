#pragma once
// The slideshow view: paces the show. Two independent events meet here, the pace timer running
// out and the download worker reporting the next picture; when both have happened one step
// shows the picture, moves the index on and starts the next worker and the next interval.
#include "platform/afx/View.h"
#include "slideshow/PictureViewer.h"

namespace slideshow::hooks {
struct ViewState;
}

class CLumastraView : public CView {
  DECLARE_DYNCREATE(CLumastraView)

 public:
  CLumastraView();
  ~CLumastraView() override;

  void OnInitialUpdate() override;
  void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override;

 protected:
  void OnDraw(CDC* pDC) override;

  void ShowNextIfReady();
  void ShowDisplayFile();
  void StartPaceTimer();
  void StopPaceTimer();

  void OnTimer(UINT nIDEvent);
  void OnSpeedFast();
  void OnSpeedMedium();
  void OnSpeedSlow();
  LRESULT OnPictureReady(WPARAM wParam, LPARAM lParam);
  int OnCreate(LPCREATESTRUCT lpCreateStruct);
  void OnSize(UINT nType, int cx, int cy);
  BOOL OnEraseBkgnd(CDC* pDC);
  void OnLButtonDown(UINT nFlags, CPoint point);
  void OnRButtonDown(UINT nFlags, CPoint point);
  void OnSetFocus(CWnd* pOldWnd);

  DECLARE_MESSAGE_MAP()

 private:
  friend struct slideshow::hooks::ViewState;  // tests read and set the pacing state (private/TestHooks.h)

  CPictureViewer m_wndPicture;
  int m_nPicture;
  DWORD m_nInterval;
  BOOL m_bTimerDone;
  BOOL m_bPictureReady;
};
