#pragma once
// The application object: the one object per process that the platform's start-up finds and
// drives. It is reachable from any thread through AfxGetApp.

#include "platform/afx/CmdTarget.h"
#include "platform/afx/String.h"

class CWnd;

class CWinApp : public CCmdTarget {
 public:
  // With no name, the application name comes from string AFX_IDS_APP_TITLE of the string table.
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The application's name: the name given to the constructor, else the string table's title.
  LPCTSTR GetAppName() const;

  // The main window, once there is one: the owner of dialogs that are given no parent.
  CWnd* m_pMainWnd = nullptr;

 private:
  CString m_strGivenName;
};

constexpr UINT AFX_IDS_APP_TITLE = 0xE000;  // 57344

// The one application object, from any thread; null before it is built or after it is gone.
CWinApp* AfxGetApp();
// The application name; "" when there is no application object.
LPCTSTR AfxGetAppName();
// The application's main window, or null; user-interface thread only.
inline CWnd* AfxGetMainWnd() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pMainWnd : nullptr;
}
