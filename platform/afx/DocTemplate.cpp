/*
 * Creates documents and their frames from runtime classes, tracks the open documents, and matches
 * file names against them. CreateNewDocument registers each document through the virtual
 * AddDocument, and the document's destructor calls RemoveDocument, so m_docList follows document
 * lifetimes. OpenDocumentFile ties it together: settle unsaved changes or create a document, find
 * or build a frame, fill the document, then run InitialUpdateFrame. Its failure paths depend on
 * whether the document was created in the same call.
 */
#include "platform/afx/DocTemplate.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/afx/CreateContext.h"
#include "platform/afx/Document.h"
#include "platform/afx/FrameWnd.h"
#include "platform/afx/MessageBox.h"
#include "platform/afx/Resources.h"
#include "platform/afx/View.h"
#include "platform/afx/WinApp.h"

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

namespace platform {
// realpath fails for a file that doesn't exist yet, so a relative name is then joined to the
// working directory: "a.txt" in "/home/u" gives "/home/u/a.txt". Links and ".." stay unresolved in
// that case. A null or empty name gives an empty string.
CString FullPath(LPCTSTR name) {
  if (!name || !*name) return {};
  char resolved[PATH_MAX];
  if (::realpath(name, resolved)) return resolved;
  if (name[0] == '/') return name;
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) ? CString(std::string(cwd) + "/" + name) : CString(name);
}
}  // namespace platform

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                           const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource),
      m_pDocClass(pDocClass),
      m_pFrameClass(pFrameClass),
      m_pViewClass(pViewClass) {
  m_strDocStrings.LoadString(nIDResource);
}

// Clearing the pointer matters because ~CDocument calls RemoveDocument through it.
CDocTemplate::~CDocTemplate() {
  // Documents still open belong to their windows now; they only forget the template.
  for (CDocument* doc : m_docList) doc->m_pDocTemplate = nullptr;
}

BOOL CDocTemplate::GetDocString(CString& rString, DocStringIndex index) const {
  const std::string& all = m_strDocStrings.str();
  std::size_t start = 0;
  // Each pass skips one field. In "Main\nDoc\n\nText", index 1 starts at 5 and yields "Doc"; index
  // 2 is empty and returns FALSE; index 4 runs out of separators and returns FALSE.
  for (int i = 0; i < index; ++i) {
    start = all.find('\n', start);
    if (start == std::string::npos) {
      rString.Empty();
      return FALSE;
    }
    ++start;
  }
  const std::size_t end = all.find('\n', start);
  rString = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return rString.IsEmpty() ? FALSE : TRUE;
}

void CDocTemplate::AddDocument(CDocument* pDoc) {
  m_docList.push_back(pDoc);
  pDoc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* pDoc) {
  m_docList.erase(std::remove(m_docList.begin(), m_docList.end(), pDoc), m_docList.end());
  pDoc->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument() {
  CObject* object = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
  auto* doc = dynamic_cast<CDocument*>(object);
  if (!doc) {
    // An object of another class is freed here; deleting null is harmless.
    delete object;
    return nullptr;
  }
  AddDocument(doc);
  return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) {
  CCreateContext context;
  context.m_pCurrentFrame = pOther;
  context.m_pCurrentDoc = pDoc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  CObject* object = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
  auto* frame = dynamic_cast<CFrameWnd*>(object);
  if (!frame) {
    delete object;
    return nullptr;
  }
  // A frame whose window cannot be made deletes itself when its creation fails.
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
    return nullptr;
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
  pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(LPCTSTR lpszPathName, CDocument*& rpDocMatch) {
  rpDocMatch = nullptr;
  const CString wanted = platform::FullPath(lpszPathName);
  for (CDocument* doc : m_docList) {
    // An untitled document has an empty path, and FullPath turns an empty wanted name into an
    // empty string too, so without the first test the two would match.
    if (!doc->GetPathName().IsEmpty() && platform::FullPath(doc->GetPathName()) == wanted) {
      rpDocMatch = doc;
      return yesAlreadyOpen;
    }
  }
  CString ext;
  if (GetDocString(ext, filterExt) && !ext.IsEmpty()) {
    const CString name(lpszPathName);
    // The extension includes whatever the string holds, dot too: with ".txt", "NOTES.TXT" matches
    // because its last four characters are compared without case.
    if (name.GetLength() >= ext.GetLength() && name.Right(ext.GetLength()).CompareNoCase(ext) == 0) {
      return yesAttemptNative;
    }
  }
  // Any file may be tried: a template takes what it is given.
  return yesAttemptForeign;
}

void CDocTemplate::CloseAllDocuments(BOOL bEndSession) {
  // Walks a copy, since OnCloseDocument may delete the document, whose destructor erases it from
  // m_docList.
  const std::vector<CDocument*> docs = m_docList;
  for (CDocument* doc : docs) {
    if (bEndSession) {
      doc->DeleteContents();
    } else {
      doc->OnCloseDocument();
    }
  }
}

// Stops at the first document whose SaveModified returns FALSE, on Cancel or a failed save;
// documents handled before it are not rolled back.
BOOL CDocTemplate::SaveAllModified() {
  for (CDocument* doc : std::vector<CDocument*>(m_docList)) {
    if (!doc->SaveModified()) return FALSE;
  }
  return TRUE;
}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                                       const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() = default;

void CSingleDocTemplate::AddDocument(CDocument* pDoc) {
  CDocTemplate::AddDocument(pDoc);
  m_pOnlyDoc = pDoc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* pDoc) {
  CDocTemplate::RemoveDocument(pDoc);
  if (m_pOnlyDoc == pDoc) m_pOnlyDoc = nullptr;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCTSTR lpszPathName, BOOL bMakeVisible) {
  CDocument* doc = nullptr;
  CFrameWnd* frame = nullptr;
  bool created = false;
  if (m_pOnlyDoc) {
    // The one document and its frame are used again.
    doc = m_pOnlyDoc;
    if (!doc->SaveModified()) return nullptr;
    // A document without views leaves frame null, so a new frame is built for it below.
    if (!doc->GetViews().empty()) frame = doc->GetViews().front()->GetParentFrame();
  } else {
    doc = CreateNewDocument();
    created = true;
  }
  if (!doc) {
    AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
    return nullptr;
  }
  if (!frame) {
    // The document must survive a frame that fails half-way: it is ours to delete then.
    const BOOL autoDelete = doc->m_bAutoDelete;
    // With the flag set, losing its last view would make RemoveView call OnCloseDocument, which
    // deletes the document; the delete below would then free it twice.
    doc->m_bAutoDelete = FALSE;
    frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
      AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
      if (created) delete doc;
      return nullptr;
    }
  }
  if (!lpszPathName) {
    SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) {
      if (created) frame->DestroyWindow();
      return nullptr;
    }
  } else {
    // OnOpenDocument can fail before touching the contents, so a reused document needs its old
    // flag back.
    const BOOL wasModified = doc->IsModified();
    doc->SetModifiedFlag(FALSE);
    const CString path = platform::FullPath(lpszPathName);
    if (!doc->OnOpenDocument(path)) {
      if (created) {
        frame->DestroyWindow();  // takes the document with its view
      } else {
        doc->SetModifiedFlag(wasModified);
      }
      return nullptr;
    }
    // Set only after a successful load, so a failed open keeps the old path and title. This also
    // sets the title: "/tmp/notes.txt" becomes "notes".
    doc->SetPathName(path);
  }
  CWinApp* app = AfxGetApp();
  if (created && app && !app->m_pMainWnd) app->m_pMainWnd = frame;
  InitialUpdateFrame(frame, doc, bMakeVisible);
  return doc;
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* pDocument) {
  CString title;
  if (!GetDocString(title, docName) || title.IsEmpty())
    title = platform::LoadPlatformString(AFX_IDS_UNTITLED);
  pDocument->SetTitle(title);
}
