#pragma once
// Dialog boxes built from the program's dialog templates (platform/afx/Resources.h).
//
// A template's coordinates are dialog units: a quarter of the dialog font's average character
// width across, an eighth of its height down, so a box keeps its proportions whatever font the
// desktop gives it. "MS Sans Serif" (the classic dialog font) stands for the desktop's ordinary
// user-interface font at the template's point size.
//
// Inside a box, keys behave as dialog boxes do: Tab and Shift+Tab walk the tab stops in template
// order, Enter presses the focused push button or else the default one, Escape and the close box
// send IDCANCEL. A push button's click arrives as WM_COMMAND with BN_CLICKED and the button's id,
// through the message map (ON_BN_CLICKED).

#include <memory>

#include "platform/afx/Wnd.h"

struct DialogTemplateResource;

// Dialog styles.
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;

// Button styles and notifications.
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_TYPEMASK = 0x000F;
constexpr UINT BN_CLICKED = 0;

// Static styles.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_NOPREFIX = 0x0080;  // "&" is shown as it is instead of marking a mnemonic

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif

constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
  return static_cast<WPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}

namespace platform {
class DialogImpl;
}

// What DoDataExchange is handed: which way the data goes (TRUE: from the controls into the
// members) and the box it belongs to.
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog();
  // The box is built from dialog template nIDTemplate when it opens. Without a parent its owner
  // is the application's main window.
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Builds the box, centres it over its owner (unless the template places it), runs a modal loop
  // until EndDialog and returns EndDialog's result; -1 when the box cannot be built. Timers and
  // posted messages of other windows keep being dispatched meanwhile; input to the owner is
  // blocked.
  virtual INT_PTR DoModal();
  // Hides the box at once; DoModal returns nResult when control is back in its loop.
  void EndDialog(int nResult);
  // Runs DoDataExchange in the given direction; FALSE when it failed validation.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  // Converts a rectangle in the box's dialog units to pixels.
  void MapDialogRect(LPRECT lpRect) const;

  // Called once the controls exist and before the box shows; TRUE asks for the focus on the
  // first tab stop. CDialog's loads the controls with UpdateData(FALSE).
  virtual BOOL OnInitDialog();

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  // IDOK: UpdateData(TRUE), then EndDialog(IDOK) if it succeeded.
  virtual void OnOK();
  // IDCANCEL: EndDialog(IDCANCEL).
  virtual void OnCancel();

  platform::NativeWindow CreateNativeWindow(const CREATESTRUCT& cs) override;
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  DECLARE_MESSAGE_MAP()

 private:
  friend class platform::DialogImpl;
  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;
  std::unique_ptr<platform::DialogImpl> m_pDialog;
};

// A control's notification as a map entry: void handler(), for WM_COMMAND with code and id.
namespace platform::msgmap {
template <auto H>
requires HandlerFor<H>
constexpr MessageMapEntry ControlNotification(UINT code, UINT nID) {
  return {WM_COMMAND, static_cast<int>(code), nID, nID, [](CCmdTarget& t, WPARAM, LPARAM) -> LRESULT {
            (Self<H>(t).*H)();
            return 0;
          }};
}
}  // namespace platform::msgmap

#define ON_CONTROL(code, id, memberFxn) \
  ::platform::msgmap::ControlNotification<&ThisClass::memberFxn>(code, id),
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
