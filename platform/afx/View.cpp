/*
 * Ties a view to its document and window: creation joins the document named in the creation
 * context, painting runs through the drawing hooks, and the end of the window deletes the object,
 * which then leaves its document. The platform functions at the end let the document and the frame
 * reach the view.
 */
#include "platform/afx/View.h"

#include <QWidget>

#include "platform/afx/CreateContext.h"
#include "platform/afx/Document.h"
#include "platform/afx/FrameWnd.h"
#include "platform/afx/private/WndPrivate.h"

// No factory is possible here: OnDraw is pure virtual, so CView itself cannot be instantiated.
IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::CView() { platform::SetWindowBackground(this, GetSysColor(COLOR_WINDOW)); }

// The pointer is null if the document detached the view first, and then there is nothing to leave.
CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

CFrameWnd* CView::GetParentFrame() const {
  // Looked up by name: the view needs no more of the frame than its record to know one.
  const CRuntimeClass* frameClass = CRuntimeClass::FromName("CFrameWnd");
  // FromName knows only registered records, so CFrameWnd must be among them for any frame to be
  // found.
  if (!frameClass) return nullptr;
  // Starts at the parent and climbs, so the nearest enclosing frame wins.
  for (CWnd* w = GetParent(); w; w = w->GetParent()) {
    if (w->IsKindOf(frameClass)) return static_cast<CFrameWnd*>(w);
  }
  return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL bActivate, CView* pActivateView, CView*) {
  if (!bActivate || pActivateView != this || !m_hWnd) return;
  QWidget* top = platform::WindowWidget(GetTopLevelWindow());
  if (top && top->isActiveWindow()) SetFocus();
}

void CView::OnPrepareDC(CDC*, void*) {}

// The view must come from new, and nothing may touch it after this call.
void CView::PostNcDestroy() { delete this; }

int CView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  // The base goes first, so a view it rejects with -1 is never added to the document.
  if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
  // lpCreateParams is untyped: whoever creates a view must pass a CCreateContext or null there.
  auto* context = lpCreateStruct ? static_cast<CCreateContext*>(lpCreateStruct->lpCreateParams) : nullptr;
  if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
  return 0;
}

void CView::OnPaint() {
  CPaintDC dc(this);
  // Runs before OnDraw so that drawing sees whatever an override has set on the context.
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

namespace platform {
// Sets only the view's side of the link and does not touch the document's list of views.
void AttachViewToDocument(CView* view, CDocument* document) {
  if (view) view->m_pDocument = document;
}
void DetachViewFromDocument(CView* view) {
  if (view) view->m_pDocument = nullptr;
}
void NotifyViewActivation(CView* view, BOOL bActivate, CView* pActivateView, CView* pDeactiveView) {
  if (view) view->OnActivateView(bActivate, pActivateView, pDeactiveView);
}
}  // namespace platform
