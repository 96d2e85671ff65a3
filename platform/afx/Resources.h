#pragma once
// The program's resource tables. The platform knows the program's resources only through what the
// program registers here at start-up; lookups go by id.
//
// Every table is plain constant data owned by the program (static storage), so registration keeps
// pointers, never copies, and a lookup hands back the program's own table.

#include <span>

#include "platform/win/Types.h"

// ---- strings ---------------------------------------------------------------------------------

struct StringResource {
  UINT id;
  const char* text;
};

// ---- menus -----------------------------------------------------------------------------------

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

// One entry of a menu: a command item (command != 0), a popup (items not empty, flags has
// MF_POPUP) or a separator (flags has MF_SEPARATOR, no text).
struct MenuItemResource {
  const char* text = nullptr;  // "&" marks the mnemonic, as in "E&xit"
  UINT command = 0;
  std::span<const MenuItemResource> items{};
  UINT flags = MF_STRING;

  constexpr bool IsPopup() const { return (flags & MF_POPUP) != 0; }
  constexpr bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
};

// A menu bar: its top-level entries, in order.
struct MenuResource {
  UINT id;
  std::span<const MenuItemResource> items;
};

// ---- accelerators ----------------------------------------------------------------------------

constexpr BYTE FVIRTKEY = 0x01;  // key is a virtual-key code, not a character
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct AcceleratorResource {
  BYTE flags;  // FVIRTKEY plus any of FSHIFT, FCONTROL, FALT
  WORD key;    // virtual-key code ('N', VK_F6, ...) when FVIRTKEY is set, else a character
  WORD command;
};

struct AcceleratorTableResource {
  UINT id;
  std::span<const AcceleratorResource> entries;
};

// ---- dialog templates ------------------------------------------------------------------------

// One control of a dialog template. Coordinates are dialog units, relative to the dialog's
// client area. windowClass is one of the system's control classes: "BUTTON", "STATIC".
struct DialogControlResource {
  const char* windowClass;
  int id;
  const char* text;  // the label; ignored for an SS_ICON static, which shows resource iconId
  short x, y, cx, cy;
  DWORD style;
  DWORD exStyle = 0;
  UINT iconId = 0;
};

struct DialogTemplateResource {
  UINT id;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;  // dialog units
  const char* caption;
  const char* fontName;  // used when style has DS_SETFONT
  WORD pointSize;
  std::span<const DialogControlResource> controls;  // template order, which is the tab order
};

// ---- icons -----------------------------------------------------------------------------------

// One image of an icon, as XPM text: the lines of an XPM file's string array.
struct IconImageResource {
  int width;
  int height;
  std::span<const char* const> xpm;
};

struct IconResource {
  UINT id;
  std::span<const IconImageResource> images;  // one per size
};

// ---- version block ---------------------------------------------------------------------------

constexpr DWORD VOS__WINDOWS32 = 0x00000004;
constexpr DWORD VFT_APP = 0x00000001;
constexpr UINT VS_VERSION_INFO = 1;

struct VersionStringResource {
  const char* key;
  const char* value;
};

struct VersionResource {
  UINT id;              // VS_VERSION_INFO
  WORD fileVersion[4];  // 3.1.0.0 is {3, 1, 0, 0}
  WORD productVersion[4];
  DWORD fileFlagsMask;
  DWORD fileFlags;
  DWORD fileOS;
  DWORD fileType;
  DWORD fileSubtype;
  const char* stringTableName;  // language and code page in hex, "040904b0"
  std::span<const VersionStringResource> strings;
  WORD translationLanguage;  // 0x0409
  WORD translationCodePage;  // 1200
};

namespace platform {

// Registration: later entries with an id already registered replace the earlier ones.
void RegisterStringTable(std::span<const StringResource> strings);
void RegisterMenus(std::span<const MenuResource> menus);
void RegisterAcceleratorTables(std::span<const AcceleratorTableResource> tables);
void RegisterDialogTemplates(std::span<const DialogTemplateResource> dialogs);
void RegisterIcons(std::span<const IconResource> icons);
void RegisterVersion(const VersionResource& version);

// Lookups: null when the program registered nothing of that id. Safe from any thread.
const char* FindStringResource(UINT id);
const MenuResource* FindMenuResource(UINT id);
const AcceleratorTableResource* FindAcceleratorResource(UINT id);
const DialogTemplateResource* FindDialogResource(UINT id);
const IconResource* FindIconResource(UINT id);
const VersionResource* FindVersionResource(UINT id = VS_VERSION_INFO);
// The value of one key in the version block's string table; null when absent.
const char* FindVersionString(const char* key);

}  // namespace platform
