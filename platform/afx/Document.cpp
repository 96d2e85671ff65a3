#include "platform/afx/Document.h"

#include <algorithm>

#include "platform/afx/DocTemplate.h"
#include "platform/afx/FileDialog.h"
#include "platform/afx/FrameWnd.h"
#include "platform/afx/MessageBox.h"
#include "platform/afx/View.h"
#include "platform/afx/WinApp.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
  ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
  ON_COMMAND(ID_FILE_SAVE, OnFileSave)
  ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

namespace {
// The file's name without its folder and, when it has one, its extension.
CString FileTitle(const CString& path) {
  CString name = path.Mid(path.ReverseFind('/') + 1);
  const int dot = name.ReverseFind('.');
  return dot > 0 ? name.Left(dot) : name;
}
}  // namespace

CDocument::CDocument() = default;

CDocument::~CDocument() {
  // Views that outlive their document must not point at it.
  for (CView* view : m_viewList) platform::DetachViewFromDocument(view);
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCTSTR lpszTitle) {
  m_strTitle = lpszTitle;
  // A frame shows the document's name only when its style asks for it.
  for (CView* view : m_viewList) {
    if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
  }
}

void CDocument::SetPathName(LPCTSTR lpszPathName, BOOL) {
  m_strPathName = lpszPathName;
  SetTitle(FileTitle(m_strPathName));
}

void CDocument::AddView(CView* pView) {
  if (!pView || std::find(m_viewList.begin(), m_viewList.end(), pView) != m_viewList.end()) return;
  m_viewList.push_back(pView);
  platform::AttachViewToDocument(pView, this);
}

void CDocument::RemoveView(CView* pView) {
  const auto it = std::find(m_viewList.begin(), m_viewList.end(), pView);
  if (it == m_viewList.end()) return;
  m_viewList.erase(it);
  platform::DetachViewFromDocument(pView);
  // The last view gone takes the document with it, unless the document is closing itself.
  if (m_viewList.empty() && m_bAutoDelete && !m_bClosing) OnCloseDocument();
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.Empty();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCTSTR lpszPathName) {
  CFile file;
  CFileException error;
  if (!file.Open(lpszPathName, CFile::modeRead | CFile::shareDenyWrite, &error)) {
    ReportSaveLoadException(lpszPathName, &error, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
    return FALSE;
  }
  DeleteContents();
  SetModifiedFlag(TRUE);  // dirty while it is being read
  try {
    // An empty file holds no document to read: a fresh one is as good.
    if (file.GetLength() != 0) {
      CArchive ar(&file, CArchive::load);
      ar.m_pDocument = this;
      Serialize(ar);
      ar.Close();
    }
    file.Close();
  } catch (const CException& e) {
    file.Abort();
    DeleteContents();
    ReportSaveLoadException(lpszPathName, &e, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
    SetModifiedFlag(FALSE);
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCTSTR lpszPathName) {
  CFile file;
  CFileException error;
  if (!file.Open(lpszPathName, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &error)) {
    ReportSaveLoadException(lpszPathName, &error, TRUE, AFX_IDP_INVALID_FILENAME);
    return FALSE;
  }
  try {
    CArchive ar(&file, CArchive::store);
    ar.m_pDocument = this;
    Serialize(ar);
    ar.Close();
    file.Close();
  } catch (const CException& e) {
    file.Abort();
    ReportSaveLoadException(lpszPathName, &e, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() {
  m_bClosing = true;
  // Destroying a frame destroys its view, which leaves the list; a view that stays (one whose
  // frame is already gone) is taken off by hand, so the loop always ends.
  while (!m_viewList.empty()) {
    CView* view = m_viewList.front();
    if (CFrameWnd* frame = view->GetParentFrame()) {
      PreCloseFrame(frame);
      frame->DestroyWindow();
    }
    if (!m_viewList.empty() && m_viewList.front() == view) RemoveView(view);
  }
  m_bClosing = false;
  DeleteContents();
  if (m_bAutoDelete) delete this;
}

void CDocument::Serialize(CArchive&) {}

BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  CString name = m_strTitle.IsEmpty() ? platform::LoadPlatformString(AFX_IDS_UNTITLED) : m_strTitle;
  switch (AfxMessageBox("Save changes to " + name + "?", MB_YESNOCANCEL)) {
    case IDCANCEL:
      return FALSE;
    case IDYES:
      return DoFileSave();
    default:
      return TRUE;
  }
}

BOOL CDocument::CanCloseFrame(CFrameWnd*) { return SaveModified(); }

BOOL CDocument::DoSave(LPCTSTR lpszPathName, BOOL bReplace) {
  CString newName = lpszPathName;
  if (newName.IsEmpty()) {
    newName = m_strPathName;
    if (bReplace && newName.IsEmpty()) {
      // Propose the title, made fit for a file name, with the template's extension if any.
      newName = m_strTitle;
      std::string cleaned;
      for (const char c : newName.str()) cleaned += (c == '/' || c == '\0') ? '_' : c;
      newName = cleaned;
      CString ext;
      if (m_pDocTemplate && m_pDocTemplate->GetDocString(ext, CDocTemplate::filterExt) && !ext.IsEmpty()) {
        newName += ext;
      }
    }
    CWinApp* app = AfxGetApp();
    if (!app || !app->DoPromptFileName(newName, AFX_IDS_SAVEFILE, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, FALSE,
                                       m_pDocTemplate)) {
      return FALSE;
    }
  }
  // A file that cannot be written is left as it was: nothing is deleted after a failed save.
  if (!OnSaveDocument(newName)) return FALSE;
  if (bReplace) SetPathName(newName);
  return TRUE;
}

BOOL CDocument::DoFileSave() {
  if (m_strPathName.IsEmpty()) return DoSave(nullptr);
  // A document that came from a file is saved by leaving that file alone: documents of this
  // platform's programs have no format of their own to write back, and rewriting the user's
  // file would empty it.
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::ReportSaveLoadException(LPCTSTR lpszPathName, const CException* e, BOOL, UINT nIDPDefault) {
  // A file error names the file and the cause; anything else gets the default message.
  if (const auto* fileError = dynamic_cast<const CFileException*>(e);
      fileError && fileError->m_cause != CFileException::none) {
    const CString name =
        fileError->m_strFileName.IsEmpty() ? CString(lpszPathName) : fileError->m_strFileName;
    if (!name.IsEmpty()) {
      AfxMessageBox(CFileException(fileError->m_cause, fileError->m_lOsError, name).Describe(),
                    MB_ICONEXCLAMATION);
      return;
    }
  }
  if (dynamic_cast<const CMemoryException*>(e)) {
    AfxMessageBox(e->Describe(), MB_ICONEXCLAMATION);
    return;
  }
  AfxMessageBox(nIDPDefault, MB_ICONEXCLAMATION);
}

void CDocument::OnFileClose() {
  if (!SaveModified()) return;
  OnCloseDocument();
}

void CDocument::OnFileSave() { DoFileSave(); }

void CDocument::OnFileSaveAs() { DoSave(nullptr); }
