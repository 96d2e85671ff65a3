#include "shell/AboutDlg.h"

#include "resources/Resource.h"
#include "shell/LumastraApp.h"

// No parent: while it is shown, the platform makes the main frame its owner.
CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
  // Nothing to exchange: the box shows only fixed texts.
  CDialog::DoDataExchange(pDX);
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
  ON_BN_CLICKED(IDC_WEB_SITE, OnWebSite)
END_MESSAGE_MAP()

void CAboutDlg::OnWebSite() {
  // Only the program's own application object knows the site; without it the box stays open.
  CLumastraApp* app = GetLumastraApp();
  if (!app) return;
  app->OpenWebSite();
  OnOK();
}
