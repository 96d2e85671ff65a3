/*
 * Describes the menu bar and the keyboard shortcuts as constant tables and hands both to the
 * platform under IDR_MAINFRAME, the id the document template is built with. Menu items and
 * accelerators carry command ids, which message maps turn into calls. The Speed ids reach the
 * view, the Web Site and About ids the application.
 */
#include "platform/afx/Resources.h"
#include "platform/win/Window.h"
#include "resources/Resource.h"
#include "resources/Tables.h"

namespace {
constexpr MenuItemResource kFileMenu[] = {
    {"E&xit", ID_APP_EXIT},
};
constexpr MenuItemResource kSpeedMenu[] = {
    {"Slow", ID_SPEED_SLOW},
    {"Medium", ID_SPEED_MEDIUM},
    {"Fast", ID_SPEED_FAST},
};
constexpr MenuItemResource kHelpMenu[] = {
    {"Web Site", ID_WEB_SITE},
    {"&About Lumastra...", ID_ABOUT},
};
constexpr MenuItemResource kMainMenuBar[] = {
    {"&File", 0, kFileMenu, MF_POPUP},
    {"Speed", 0, kSpeedMenu, MF_POPUP},
    {"&Help", 0, kHelpMenu, MF_POPUP},
};
constexpr MenuResource kMenus[] = {
    {IDR_MAINFRAME, kMainMenuBar},
};

// FVIRTKEY makes the key a virtual-key code, so letters must be capitals: 'N' is 0x4E, the N key,
// while 'n' would be 0x6E, the numeric keypad's decimal key.
constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
constexpr BYTE kShift = FVIRTKEY | FSHIFT;
constexpr BYTE kAlt = FVIRTKEY | FALT;
// One accelerator a line, as the resource script lists them.
// clang-format off
constexpr AcceleratorResource kMainAccelerators[] = {
    {kCtrl, 'N', ID_FILE_NEW},
    {kCtrl, 'O', ID_FILE_OPEN},
    {kCtrl, 'S', ID_FILE_SAVE},
    {kCtrl, 'Z', ID_EDIT_UNDO},
    {kCtrl, 'X', ID_EDIT_CUT},
    {kCtrl, 'C', ID_EDIT_COPY},
    {kCtrl, 'V', ID_EDIT_PASTE},
    {kAlt, VK_BACK, ID_EDIT_UNDO},
    {kShift, VK_DELETE, ID_EDIT_CUT},
    {kCtrl, VK_INSERT, ID_EDIT_COPY},
    {kShift, VK_INSERT, ID_EDIT_PASTE},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
    {kShift, VK_F6, ID_PREV_PANE},
};
// clang-format on
constexpr AcceleratorTableResource kAccelerators[] = {
    {IDR_MAINFRAME, kMainAccelerators},
};
}  // namespace

void RegisterLumastraMenus() {
  platform::RegisterMenus(kMenus);
  platform::RegisterAcceleratorTables(kAccelerators);
}
