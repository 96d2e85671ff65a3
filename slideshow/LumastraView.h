#pragma once
// The slideshow view: paces the show. Two independent events meet here, the pace timer running
// out and the download worker reporting the next picture; when both have happened one step
// shows the picture, moves the index on and starts the next worker and the next interval.
#include "platform/afx/View.h"
#include "slideshow/PictureViewer.h"

// How the view starts a download worker. The program never changes it; tests that must decide
// themselves when WM_PICTURE_READY arrives swap in their own starter for a while.
using PFN_START_DOWNLOAD_WORKER = void (*)(HWND hwndNotify, int nPicture);
extern PFN_START_DOWNLOAD_WORKER g_pfnStartDownloadWorker;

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
  friend class LumastraViewTestPeer;  // tests read and set the pacing state through it

  CPictureViewer m_wndPicture;
  int m_nPicture;
  DWORD m_nInterval;
  BOOL m_bTimerDone;
  BOOL m_bPictureReady;
};
