#pragma once
#include "fetch/PictureFiles.h"
#include "platform/afx/WinApp.h"

// The application holds the picture files (fetch/PictureFiles.h), shared by the download worker
// and the view.
class CLumastraApp : public CWinApp, public CPictureFiles {
 public:
  CLumastraApp();

  BOOL InitInstance() override;
  int ExitInstance() override;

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
