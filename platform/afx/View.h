#pragma once
// A view: the child window of a frame that shows a document. It lives on the heap, belongs to
// its window and deletes itself when the window goes; it draws through OnDraw.

#include "platform/afx/DC.h"
#include "platform/afx/PaintDC.h"
#include "platform/afx/Wnd.h"

class CDocument;
class CFrameWnd;
class CView;

namespace platform {
// The document's side of the link; CDocument::AddView/RemoveView call these.
void AttachViewToDocument(CView* view, CDocument* document);
void DetachViewFromDocument(CView* view);
// The frame's side of activation: calls the view's OnActivateView.
void NotifyViewActivation(CView* view, BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
}  // namespace platform

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  // The view's own surface is erased in the system window colour.
  CView();
  // Leaves its document, if it still has one.
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  // The frame that holds the view, or null.
  CFrameWnd* GetParentFrame() const;

  // Called when the document is new or newly opened; by default invalidates the whole view with
  // erasing, through OnUpdate.
  virtual void OnInitialUpdate();
  // The document changed; by default invalidates the whole view with erasing.
  virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
  // The view becomes active or inactive in its frame; by default an activated view takes the
  // keyboard focus when its top-level frame is the active window.
  virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
  virtual void OnPrepareDC(CDC* pDC, void* pInfo = nullptr);
  virtual void OnDraw(CDC* pDC) = 0;

 protected:
  // A framework view belongs to its window.
  void PostNcDestroy() override;

  // Joins the document of the creation context.
  int OnCreate(LPCREATESTRUCT lpCreateStruct);
  // Draws through OnPrepareDC and OnDraw.
  void OnPaint();
  LRESULT OnInitialUpdateMessage(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

  CDocument* m_pDocument = nullptr;

 private:
  friend void platform::AttachViewToDocument(CView*, CDocument*);
  friend void platform::DetachViewFromDocument(CView*);
};
