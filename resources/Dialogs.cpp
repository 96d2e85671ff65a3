/*
 * Describes the About box as constant tables, and hands them to the platform's dialog registry
 * when the one public function is called.
 */
#include "platform/afx/Dialog.h"
#include "platform/afx/Resources.h"
#include "resources/Resource.h"
#include "resources/Tables.h"
#include "resources/Version.h"

namespace {
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Numbers after the text are x, y, width and height. The version text relies on joining adjacent
// literals, so its macro must expand to a string literal. The icon has no text and names its image
// in the last field.
constexpr DialogControlResource kAboutControls[] = {
    {"BUTTON", IDC_WEB_SITE, "Web Site", 177, 26, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"BUTTON", IDOK, "OK", 177, 7, 50, 14, kChild | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
    {"STATIC", IDC_STATIC, "Version " LUMASTRA_VERSION_SHORT, 40, 25, 119, 8, kChild | SS_LEFT | WS_GROUP},
    {"STATIC", IDC_STATIC, "Velmora image viewer", 40, 10, 119, 8, kChild | SS_LEFT | SS_NOPREFIX | WS_GROUP},
    {"STATIC", IDC_STATIC, nullptr, 11, 12, 20, 20, kChild | SS_ICON, 0, IDR_MAINFRAME},
};

constexpr DialogTemplateResource kDialogs[] = {
    {IDD_ABOUTBOX, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 234, 47,
     "About Lumastra.exe", "MS Sans Serif", 8, kAboutControls},
};
}  // namespace

void RegisterLumastraDialogs() { platform::RegisterDialogTemplates(kDialogs); }
