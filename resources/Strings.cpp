#include "platform/afx/Resources.h"
#include "platform/afx/WinApp.h"
#include "resources/Resource.h"
#include "resources/Resources.h"

namespace {
const StringResource kStrings[] = {
    {IDR_MAINFRAME, "Lumastra - click any image for web site\n\nLumast\n\n\nLumastra.Document\nLumast Document"},
    {AFX_IDS_APP_TITLE, "Lumastra"},
};
}  // namespace

void RegisterLumastraResources() { platform::RegisterStringTable(kStrings); }
