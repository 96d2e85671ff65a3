#include "shell/WebSite.h"

#include "platform/win/Shell.h"
#include "shell/LumastraApp.h"

void CLumastraApp::OpenWebSite() {
  // Whatever the desktop makes of it is the desktop's business: no result is looked at and
  // nothing is reported.
  ShellExecuteA(nullptr, "open", kWebSiteAddress, nullptr, nullptr, SW_SHOW);
}
