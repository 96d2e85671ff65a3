#pragma once
// What the command line asks the application to do at start-up. CWinApp::ParseCommandLine fills
// it from the process's arguments; CWinApp::ProcessShellCommand carries it out.
//
// On this platform a switch begins with "-" only: an argument beginning with "/" is an absolute
// file name. "p", "pt" and "dde" must match in letter case; the other switches match in any case.

#include "platform/afx/String.h"

class CCommandLineInfo {
 public:
  enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppUnregister, FileNothing = -1 };

  CCommandLineInfo() = default;
  virtual ~CCommandLineInfo() = default;

  // One argument, without its leading "-" when flag is TRUE; last is TRUE for the final one.
  virtual void ParseParam(LPCTSTR param, BOOL flag, BOOL last);

  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  ShellCommand m_nShellCommand = FileNew;
  CString m_strFileName;
  CString m_strPrinterName;
  CString m_strDriverName;
  CString m_strPortName;

 protected:
  void ParseParamFlag(const char* param);
  void ParseParamNotFlag(const char* param);
  void ParseLast(BOOL last);
};
