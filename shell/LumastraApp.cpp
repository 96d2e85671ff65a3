#include "shell/LumastraApp.h"

#include "platform/afx/DocTemplate.h"
#include "platform/afx/Wnd.h"
#include "resources/Resource.h"
#include "resources/Resources.h"
#include "shell/AboutDlg.h"
#include "shell/LumastraDoc.h"
#include "shell/MainFrm.h"
#include "slideshow/LumastraView.h"

BEGIN_MESSAGE_MAP(CLumastraApp, CWinApp)
  ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
  ON_COMMAND(ID_WEB_SITE, OnWebSite)
  ON_COMMAND(ID_ABOUT, OnAbout)
  ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
  ON_COMMAND(ID_FILE_OPEN, CWinApp::OnFileOpen)
END_MESSAGE_MAP()

CLumastraApp::CLumastraApp() : CWinApp(nullptr) {
  // The name, the title and the user agent all come from the string table, so it must be there
  // before anything asks for them.
  RegisterLumastraResources();
}

BOOL CLumastraApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControlsStatic();
  SetRegistryKey("Local AppWizard-Generated Applications");
  LoadStdProfileSettings(0);

  AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CLumastraDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CLumastraView)));

  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);
  if (!ProcessShellCommand(cmdInfo)) return FALSE;

  // "-dde" leaves no window to show: there is nothing to run then.
  if (!m_pMainWnd) return FALSE;
  m_pMainWnd->ShowWindow(SW_SHOW);
  m_pMainWnd->UpdateWindow();
  return TRUE;
}

int CLumastraApp::ExitInstance() {
  DeletePictureFiles();
  return CWinApp::ExitInstance();
}

void CLumastraApp::OnAppAbout() {
  CAboutDlg aboutDlg;
  aboutDlg.DoModal();
}

void CLumastraApp::OnAbout() { OnAppAbout(); }

void CLumastraApp::OnWebSite() { OpenWebSite(); }

CLumastraApp theApp;
