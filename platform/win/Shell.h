#pragma once
// Opening a document or an address with the desktop's default application.

#include "platform/win/Types.h"

// Results of ShellExecuteA at or below 32 are failures.
constexpr int SE_ERR_FNF = 2;  // the file, or the desktop's opener, is missing
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;  // no way to carry out that verb

// Only the "open" verb (or no verb) is known: it hands file to the desktop's opener, `xdg-open`
// from PATH, as its one argument, without a shell, and returns as soon as the opener has started;
// nobody waits for the browser and the opener is reaped when it ends. Nothing is shown on failure.
// owner, parameters, directory and show are accepted for the caller's sake and not used.
// Returns a value greater than 32 on success.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
inline HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                              int show) {
  return ShellExecuteA(owner, verb, file, parameters, directory, show);
}
