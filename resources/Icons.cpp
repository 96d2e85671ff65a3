#include "platform/afx/Resources.h"
#include "resources/Resource.h"
#include "resources/Tables.h"

// The pictures are XPM text, so a change to one reads as a diff and any image viewer opens them.
namespace {
#include "resources/icons/Lens16.xpm"
#include "resources/icons/Lens32.xpm"
#include "resources/icons/Lumastra16.xpm"
#include "resources/icons/Lumastra32.xpm"

// A frame of film with a sunny landscape in it: the main frame's icon and the About box's picture.
constexpr IconImageResource kMainFrameImages[] = {
    {32, 32, lumastra_32_xpm},
    {16, 16, lumastra_16_xpm},
};
// A camera lens: carried along, used by nothing.
constexpr IconImageResource kSpareImages[] = {
    {32, 32, lens_32_xpm},
    {16, 16, lens_16_xpm},
};
constexpr IconResource kIcons[] = {
    {IDR_MAINFRAME, kMainFrameImages},
    {IDI_SPARE, kSpareImages},
};
}  // namespace

void RegisterLumastraIcons() { platform::RegisterIcons(kIcons); }
