#pragma once
// Message boxes: the framework's AfxMessageBox, captioned with the application's name, and the
// platform's own message texts (ids 61440 and up), which come with the platform rather than the
// program.

#include <functional>

#include "platform/afx/String.h"

constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNOCANCEL = 0x03;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_TYPEMASK = 0x0F;
constexpr UINT MB_ICONMASK = 0xF0;

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif
#ifndef IDYES
#define IDYES 6
#define IDNO 7
#endif

// The platform's own messages.
constexpr UINT AFX_IDP_INVALID_FILENAME = 0xF100;
constexpr UINT AFX_IDP_FAILED_TO_OPEN_DOC = 0xF101;
constexpr UINT AFX_IDP_FAILED_TO_SAVE_DOC = 0xF102;
constexpr UINT AFX_IDP_FAILED_TO_CREATE_DOC = 0xF104;
constexpr UINT AFX_IDP_UNREG_DONE = 0xF10C;
constexpr UINT AFX_IDP_UNREG_FAILURE = 0xF10D;
constexpr UINT AFX_IDS_OPENFILE = 0xF000;
constexpr UINT AFX_IDS_SAVEFILE = 0xF001;
constexpr UINT AFX_IDS_ALLFILTER = 0xF002;
constexpr UINT AFX_IDS_UNTITLED = 0xF003;

// Shows a modal box captioned with the application's name; the button pressed (IDOK, IDYES, ...).
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace platform {
// A platform text by id: the program's string table first, then the platform's own.
CString LoadPlatformString(UINT id);

struct MessageBoxRequest {
  CString caption;
  CString text;
  UINT type = MB_OK;
};
// Lets a test answer the boxes instead of a person: while set, every box is handed to it and its
// result is the button pressed. The program never sets it. An empty function restores real boxes.
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
}  // namespace platform
