#pragma once
// For platform code only (frame, dialog, imaging, tests): the Qt side of windows and device
// contexts. Program code never includes this header.

#include <QtGlobal>
#include <optional>

#include "platform/afx/ClientDC.h"
#include "platform/afx/DC.h"
#include "platform/afx/PaintDC.h"
#include "platform/afx/Wnd.h"

class QPainter;
class QRect;
class QWidget;

namespace platform {

// The widgets behind one window. window is what MoveWindow, ShowWindow and the close box act
// on (a top-level frame, a dialog, or a child); client is where painting, input and child
// windows live, and may be window itself. window owns client.
struct NativeWindow {
  QWidget* window = nullptr;
  QWidget* client = nullptr;
  // The platform places client over window, less the room of shown scroll bars. A window that
  // lays out its own client (a main window with a menu bar) says false.
  bool layoutClient = true;
  // Mouse, key, wheel and focus events of client become window messages and are consumed. A
  // window whose client holds Qt controls that must see their own input (a dialog) says false.
  bool translateInput = true;
  // The client's own coordinates (its client rectangle, WM_SIZE, painting, invalidation, mouse
  // positions) count the screen's device pixels instead of Qt's scaled ones. A window that shows
  // pixels one to one (a picture) says true; on a screen that Qt scales by 2 its client is then
  // twice as wide in its own coordinates, and what it paints lands pixel for pixel. Where it sits
  // in its parent, and everything outside it, keeps Qt's scale.
  bool devicePixels = false;
};

// A top-level widget that keeps the rectangle the program last gave it (at its creation or by
// MoveWindow), to tell whether it still has that one or was moved or sized since.
class PlacedWindow {
 public:
  // The program asks for outer, the window's rectangle with the window manager's frame, on the
  // desktop the window system sees.
  virtual void Placed(const QRect& outer) = 0;

 protected:
  ~PlacedWindow() = default;
};

// The widgets of a live window; null when the window has none.
QWidget* WindowWidget(const CWnd* wnd);
QWidget* ClientWidget(const CWnd* wnd);
// The window whose widget (window or client) is widget or holds it; null for none.
CWnd* WindowFromWidget(const QWidget* widget);

// Device pixels per client coordinate unit of wnd's own coordinates: 1 unless the window counts
// its client in device pixels (NativeWindow::devicePixels), then the screen's ratio of device
// to Qt's pixels.
qreal ClientUnitRatio(const CWnd* wnd);

// The device context and paint state of the WM_PAINT in progress for wnd; null outside one.
CDC* CurrentPaintDC(const CWnd* wnd, PAINTSTRUCT* ps = nullptr);

// The painter of a device context; null outside painting.
QPainter* PainterOf(const CDC* dc);
// A device context over any painter (an offscreen image, a test's pixmap).
class PainterDC : public CDC {
 public:
  explicit PainterDC(QPainter* painter) : CDC(painter) {}
};

// The window class's background brush: what default WM_ERASEBKGND fills with. None by default
// (the erase then leaves the client area as it was).
void SetWindowBackground(CWnd* wnd, std::optional<COLORREF> colour);

// The display's bits per pixel as device contexts report it (a test may pretend another:
// hooks::OverrideDisplayBitsPerPixel in platform/private/TestHooks.h).
int DisplayBitsPerPixel();

}  // namespace platform

// Befriended by CDC so that platform code can reach the painter through PainterOf.
struct DCAccess {
  static QPainter* Painter(const CDC* dc) { return dc ? dc->m_pPainter : nullptr; }
};
