#pragma once
// For platform code only: virtual-key codes and Qt keys, one table read both ways. Key input
// reads it from Qt to virtual keys, accelerators from virtual keys to Qt, so a key that reaches a
// window as a message can also be an accelerator.

#include <Qt>

#include "platform/win/Window.h"

namespace platform {

// Which of the keyboard's two copies of a key an entry stands for.
enum class KeyPad { Either, Main, Keypad };

// count consecutive virtual keys from vk, matching count consecutive Qt keys from key.
struct KeyRun {
  UINT vk;
  int key;
  int count;
  KeyPad pad;
};

// The first entry of a virtual key is its Qt key; Qt keys that the system folds into one virtual
// key (Backtab into Tab, Enter into Return) come after.
inline constexpr KeyRun kKeyTable[] = {
    {'A', Qt::Key_A, 26, KeyPad::Either},
    {'0', Qt::Key_0, 10, KeyPad::Main},
    {VK_NUMPAD0, Qt::Key_0, 10, KeyPad::Keypad},
    {VK_F1, Qt::Key_F1, 24, KeyPad::Either},
    {VK_LEFT, Qt::Key_Left, 1, KeyPad::Either},
    {VK_RIGHT, Qt::Key_Right, 1, KeyPad::Either},
    {VK_UP, Qt::Key_Up, 1, KeyPad::Either},
    {VK_DOWN, Qt::Key_Down, 1, KeyPad::Either},
    {VK_PRIOR, Qt::Key_PageUp, 1, KeyPad::Either},
    {VK_NEXT, Qt::Key_PageDown, 1, KeyPad::Either},
    {VK_HOME, Qt::Key_Home, 1, KeyPad::Either},
    {VK_END, Qt::Key_End, 1, KeyPad::Either},
    {VK_TAB, Qt::Key_Tab, 1, KeyPad::Either},
    {VK_TAB, Qt::Key_Backtab, 1, KeyPad::Either},
    {VK_DELETE, Qt::Key_Delete, 1, KeyPad::Either},
    {VK_INSERT, Qt::Key_Insert, 1, KeyPad::Either},
    {VK_BACK, Qt::Key_Backspace, 1, KeyPad::Either},
    {VK_RETURN, Qt::Key_Return, 1, KeyPad::Either},
    {VK_RETURN, Qt::Key_Enter, 1, KeyPad::Either},
    {VK_ESCAPE, Qt::Key_Escape, 1, KeyPad::Either},
    {VK_SPACE, Qt::Key_Space, 1, KeyPad::Either},
    {VK_APPS, Qt::Key_Menu, 1, KeyPad::Either},
    {VK_SHIFT, Qt::Key_Shift, 1, KeyPad::Either},
    {VK_CONTROL, Qt::Key_Control, 1, KeyPad::Either},
    {VK_MENU, Qt::Key_Alt, 1, KeyPad::Either},
    {VK_PAUSE, Qt::Key_Pause, 1, KeyPad::Either},
    {VK_CAPITAL, Qt::Key_CapsLock, 1, KeyPad::Either},
    {VK_NUMLOCK, Qt::Key_NumLock, 1, KeyPad::Either},
    {VK_SCROLL, Qt::Key_ScrollLock, 1, KeyPad::Either},
    {VK_SNAPSHOT, Qt::Key_Print, 1, KeyPad::Either},
    {VK_HELP, Qt::Key_Help, 1, KeyPad::Either},
    {VK_CLEAR, Qt::Key_Clear, 1, KeyPad::Either},
    {VK_LWIN, Qt::Key_Super_L, 1, KeyPad::Either},
    {VK_RWIN, Qt::Key_Super_R, 1, KeyPad::Either},
    {VK_MULTIPLY, Qt::Key_Asterisk, 1, KeyPad::Either},
    {VK_ADD, Qt::Key_Plus, 1, KeyPad::Keypad},
    {VK_OEM_PLUS, Qt::Key_Plus, 1, KeyPad::Main},
    {VK_SUBTRACT, Qt::Key_Minus, 1, KeyPad::Keypad},
    {VK_OEM_MINUS, Qt::Key_Minus, 1, KeyPad::Main},
    {VK_OEM_COMMA, Qt::Key_Comma, 1, KeyPad::Either},
    {VK_DECIMAL, Qt::Key_Period, 1, KeyPad::Keypad},
    {VK_OEM_PERIOD, Qt::Key_Period, 1, KeyPad::Main},
    {VK_DIVIDE, Qt::Key_Slash, 1, KeyPad::Either},
};

// The virtual key of a Qt key, pressed on the keypad or not; 0 for a key the table lacks.
constexpr UINT VirtualKeyFromQt(int key, bool keypad) {
  for (const KeyRun& run : kKeyTable) {
    if (key < run.key || key >= run.key + run.count) continue;
    if (run.pad == KeyPad::Main && keypad) continue;
    if (run.pad == KeyPad::Keypad && !keypad) continue;
    return run.vk + static_cast<UINT>(key - run.key);
  }
  return 0;
}

struct QtKey {
  int key = 0;  // 0 for a virtual key the table lacks
  bool keypad = false;
};

// The Qt key of a virtual key, and whether it is the keypad's copy.
constexpr QtKey QtKeyFromVirtualKey(UINT vk) {
  for (const KeyRun& run : kKeyTable) {
    if (vk < run.vk || vk >= run.vk + static_cast<UINT>(run.count)) continue;
    return QtKey{run.key + static_cast<int>(vk - run.vk), run.pad == KeyPad::Keypad};
  }
  return QtKey{};
}

}  // namespace platform
