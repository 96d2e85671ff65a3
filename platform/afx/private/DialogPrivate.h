#pragma once
// For platform code and tests only: how a dialog template becomes Qt widgets.

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include "platform/afx/Resources.h"

namespace platform {

// Each control widget of a box carries its template id under this property (-1 for IDC_STATIC).
inline constexpr char kControlIdProperty[] = "lumastraControlId";

// The font a box is shown in: the desktop's user-interface font standing in for the classic
// dialog fonts, at the template's point size.
QFont DialogFont(const DialogTemplateResource& dialog);
// Pixels per 4 horizontal and per 8 vertical dialog units: the font's average character width
// over "A".."Z" "a".."z" as the system rounds it, and its height.
QSize DialogBaseUnits(const QFont& font);
// A rectangle in dialog units, in pixels; edges are converted, so neighbours stay touching.
QRect MapDialogUnits(const QSize& baseUnits, int x, int y, int cx, int cy);
// A static's text as shown when it has no control to hand its mnemonic to.
QString StripMnemonics(const QString& text);

// Held while a modal box (a dialog, the file dialog, a message box) is up: once it is gone, the
// window that was active before it (else the main window) is made active again. A window manager
// would do so itself; without one, the keyboard focus would stay where the box left it (on the
// root window), and the menus could no longer be reached from the keyboard.
class FocusReturn {
 public:
  FocusReturn();
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  QPointer<QWidget> m_window;
};

}  // namespace platform
