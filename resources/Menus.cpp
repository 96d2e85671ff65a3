#include "platform/afx/Resources.h"
#include "resources/Resource.h"
#include "resources/Tables.h"

namespace {
// Virtual-key codes of the keys that are not letters.
constexpr WORD kKeyBackspace = 0x08;
constexpr WORD kKeyInsert = 0x2D;
constexpr WORD kKeyDelete = 0x2E;
constexpr WORD kKeyF6 = 0x75;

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

constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
constexpr BYTE kShift = FVIRTKEY | FSHIFT;
constexpr BYTE kAlt = FVIRTKEY | FALT;
constexpr AcceleratorResource kMainAccelerators[] = {
    {kCtrl, 'N', ID_FILE_NEW},
    {kCtrl, 'O', ID_FILE_OPEN},
    {kCtrl, 'S', ID_FILE_SAVE},
    {kCtrl, 'Z', ID_EDIT_UNDO},
    {kCtrl, 'X', ID_EDIT_CUT},
    {kCtrl, 'C', ID_EDIT_COPY},
    {kCtrl, 'V', ID_EDIT_PASTE},
    {kAlt, kKeyBackspace, ID_EDIT_UNDO},
    {kShift, kKeyDelete, ID_EDIT_CUT},
    {kCtrl, kKeyInsert, ID_EDIT_COPY},
    {kShift, kKeyInsert, ID_EDIT_PASTE},
    {FVIRTKEY, kKeyF6, ID_NEXT_PANE},
    {kShift, kKeyF6, ID_PREV_PANE},
};
constexpr AcceleratorTableResource kAccelerators[] = {
    {IDR_MAINFRAME, kMainAccelerators},
};
}  // namespace

void RegisterLumastraMenus() {
  platform::RegisterMenus(kMenus);
  platform::RegisterAcceleratorTables(kAccelerators);
}
