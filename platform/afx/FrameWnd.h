#pragma once
// A frame: the top-level window that holds a menu bar, the keyboard accelerators and one view as
// its client. Commands from the menu and the accelerators are routed to the active view, its
// document, the frame and then the application, first taker wins.

#include "platform/afx/CreateContext.h"
#include "platform/afx/StandardIds.h"
#include "platform/afx/Wnd.h"

class CView;
class CDocument;

// Frame styles, in the bits of the window style that a frame does not pass on to the system.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;   // the title also names the active document
constexpr DWORD FWS_PREFIXTITLE = 0x00004000;  // ... before the application's name
constexpr DWORD FWS_SNAPTOBARS = 0x00002000;

// Sent to every window inside a frame when its document is new or newly opened.
constexpr UINT WM_INITIALUPDATE = 0x0364;

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  CFrameWnd();
  ~CFrameWnd() override;

  // Creates the window from resource nIDResource: menu, accelerators and icon of that id, the
  // title from the first field of its string. The view comes from pContext.
  virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
  virtual CDocument* GetActiveDocument();
  // Shows the frame with nCmdShow (-1: as it is, or normal when hidden) and brings it to the front.
  virtual void ActivateFrame(int nCmdShow = -1);
  // Makes the first view active, sends WM_INITIALUPDATE through the frame and, with bMakeVisible,
  // shows the frame with the application's show command.
  virtual void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
  // The title from the frame's own text and, with FWS_ADDTOTITLE, the document's title.
  virtual void OnUpdateFrameTitle(BOOL bAddToTitle);
  CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);
  // The view fills the client area.
  virtual void RecalcLayout(BOOL bNotify = TRUE);
  // Whether the frame still has the rectangle the program last gave it (at its creation or by
  // MoveWindow), as the window manager made of it; FALSE once someone else (the user) moved or
  // sized it.
  BOOL IsWherePlaced() const;

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra = nullptr,
                AFX_CMDHANDLERINFO* pHandlerInfo = nullptr) override;

  static const CRect rectDefault;

  CString m_strTitle;  // the first field of the resource string
  UINT m_nIDResource = 0;

 protected:
  virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext);
  platform::NativeWindow CreateNativeWindow(const CREATESTRUCT& cs) override;
  void PostNcDestroy() override;

  int OnCreate(LPCREATESTRUCT lpCreateStruct);
  void OnClose();
  void OnDestroy();
  void OnSize(UINT nType, int cx, int cy);
  void OnSetFocus(CWnd* pOldWnd);
  void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
  BOOL OnQueryEndSession();
  void OnEndSession(BOOL bEnding);
  DECLARE_MESSAGE_MAP()

  CView* m_pViewActive = nullptr;
};
