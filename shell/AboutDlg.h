#pragma once
#include "platform/afx/Dialog.h"

// The About box: the program's name and version beside its icon, and a button to its web site.
class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  void OnWebSite();

  DECLARE_MESSAGE_MAP()
};
