#pragma once
// The screen metrics. The desktop window, whose client rectangle is the primary screen, is with
// the other handle-level window functions in Window.h.

#include "platform/win/Types.h"

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

int GetSystemMetrics(int index);

// The work area: the part of the primary screen that the desktop's panels and docks leave to
// windows (the whole screen where the window manager names none), in screen coordinates.
constexpr UINT SPI_GETWORKAREA = 0x0030;
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, LPVOID pvParam, UINT fWinIni);

// A monitor that a rectangle in screen coordinates overlaps; with MONITOR_DEFAULTTONULL, none
// when it lies wholly off every monitor.
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags);

namespace platform {
// The primary screen's rectangle, (0, 0) at its top-left corner: 0 x 0 when there is no screen.
RECT PrimaryScreenRect();
// Where the primary screen's top-left corner lies on the desktop the window system sees. Screen
// coordinates here have their origin there, as the program expects, even when another monitor
// lies left of or above the primary one; top-level windows are placed and read through this.
POINT PrimaryScreenOrigin();
}  // namespace platform
