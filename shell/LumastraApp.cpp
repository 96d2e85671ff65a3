#include "shell/LumastraApp.h"

#include "resources/Resources.h"

CLumastraApp::CLumastraApp() : CWinApp(nullptr) {
  // The name, the title and the user agent all come from the string table, so it must be there
  // before anything asks for them.
  RegisterLumastraResources();
}

CLumastraApp theApp;
