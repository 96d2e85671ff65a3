#include "platform/afx/CommandLineInfo.h"

#include <strings.h>

void CCommandLineInfo::ParseParam(LPCTSTR param, BOOL flag, BOOL last) {
  if (flag) {
    ParseParamFlag(param);
  } else {
    ParseParamNotFlag(param);
  }
  ParseLast(last);
}

void CCommandLineInfo::ParseParamFlag(const char* param) {
  const CString name(param);
  if (name == "pt") {
    m_nShellCommand = FilePrintTo;
  } else if (name == "p") {
    m_nShellCommand = FilePrint;
  } else if (name == "dde") {
    m_nShellCommand = FileDDE;
  } else if (::strcasecmp(param, "Unregister") == 0 || ::strcasecmp(param, "Unregserver") == 0) {
    m_nShellCommand = AppUnregister;
  } else if (::strcasecmp(param, "Embedding") == 0) {
    m_bRunEmbedded = TRUE;
    m_bShowSplash = FALSE;
  } else if (::strcasecmp(param, "Automation") == 0) {
    m_bRunAutomated = TRUE;
    m_bShowSplash = FALSE;
  }
  // Any other switch is not ours to know and changes nothing.
}

void CCommandLineInfo::ParseParamNotFlag(const char* param) {
  // The first plain argument names the file; after "pt" the next three name the printer, the
  // driver and the port.
  if (m_strFileName.IsEmpty()) {
    m_strFileName = param;
  } else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty()) {
    m_strPrinterName = param;
  } else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty()) {
    m_strDriverName = param;
  } else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty()) {
    m_strPortName = param;
  }
}

void CCommandLineInfo::ParseLast(BOOL last) {
  if (!last) return;
  if (m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
  m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}
