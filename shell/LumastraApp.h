#pragma once
#include "platform/afx/WinApp.h"

class CLumastraApp : public CWinApp {
 public:
  CLumastraApp();

  BOOL InitInstance() override;
  int ExitInstance() override;

  // The picture files, shared by the download worker and the view (fetch/PictureFiles.cpp).
  CString GetDownloadFileName();
  CString GetDisplayFileName();
  void CopyDownloadToDisplay();
  void DeletePictureFiles();

  // Opens the program's web site in the user's browser (shell/WebSite.cpp).
  void OpenWebSite();

 protected:
  void OnAppAbout();
  void OnAbout();
  void OnWebSite();
  DECLARE_MESSAGE_MAP()
};

// The one application object of the process.
extern CLumastraApp theApp;

// The running application as the program's own; null when another application object runs (a
// test's own).
inline CLumastraApp* GetLumastraApp() { return dynamic_cast<CLumastraApp*>(AfxGetApp()); }
