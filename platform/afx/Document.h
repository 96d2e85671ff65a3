#pragma once
// A document: the data a template binds to its frame and views, with its title, its path and the
// modified mark. Opening reads the file through Serialize (skipped for an empty file); saving
// writes it through Serialize into a file created with exclusive access.

#include <vector>

#include "platform/afx/Archive.h"
#include "platform/afx/CmdTarget.h"
#include "platform/afx/StandardIds.h"
#include "platform/afx/String.h"

class CDocTemplate;
class CView;
class CFrameWnd;

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)

 public:
  CDocument();
  ~CDocument() override;

  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCTSTR lpszTitle);
  const CString& GetPathName() const { return m_strPathName; }
  // Makes the file the document's path and its file title the document's title.
  virtual void SetPathName(LPCTSTR lpszPathName, BOOL bAddToMRU = TRUE);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

  // The views, in the order they were added.
  const std::vector<CView*>& GetViews() const { return m_viewList; }
  void AddView(CView* pView);
  void RemoveView(CView* pView);

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(LPCTSTR lpszPathName);
  virtual BOOL OnSaveDocument(LPCTSTR lpszPathName);
  // Destroys the frames of the views and then, with m_bAutoDelete, the document itself.
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  virtual void Serialize(CArchive& ar);

  // May the document be replaced or closed? Asks to save when it is modified.
  virtual BOOL SaveModified();
  virtual BOOL CanCloseFrame(CFrameWnd* pFrame);
  virtual void PreCloseFrame(CFrameWnd*) {}
  // Saves under lpszPathName, or asks for a name first when it is null; with bReplace the new
  // name becomes the document's.
  virtual BOOL DoSave(LPCTSTR lpszPathName, BOOL bReplace = TRUE);
  virtual BOOL DoFileSave();
  virtual void ReportSaveLoadException(LPCTSTR lpszPathName, const CException* e, BOOL bSaving,
                                       UINT nIDPDefault);

  BOOL m_bAutoDelete = TRUE;  // deleted when its last view goes

 protected:
  void OnFileClose();
  void OnFileSave();
  void OnFileSaveAs();
  DECLARE_MESSAGE_MAP()

  CString m_strTitle;
  CString m_strPathName;
  CDocTemplate* m_pDocTemplate = nullptr;
  std::vector<CView*> m_viewList;
  BOOL m_bModified = FALSE;

 private:
  friend class CDocTemplate;
  bool m_bClosing = false;
};
