/*
 * Gathers the separate registrations behind one call, made by the application's constructor.
 */
#include "resources/Resources.h"

#include "resources/Tables.h"

void RegisterLumastraResources() {
  RegisterLumastraStrings();
  RegisterLumastraMenus();
  RegisterLumastraDialogs();
  RegisterLumastraIcons();
  RegisterLumastraVersion();
}
