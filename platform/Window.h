#pragma once

// Window handles and messages. A window is anything with a WindowProc; the
// framework's windows register themselves here and get a 16-bit handle that the
// driver and the rest of the program use to reach them.
#include "platform/Types.h"

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COMMNOTIFY = 0x0044;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

class WindowTarget {
public:
    virtual ~WindowTarget() = default;
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Gives the target a handle (never 0). Returns 0 when every handle is taken.
HWND CreateWindowHandle(WindowTarget& target);
// Forgets the handle: its timers stop and messages still queued for it are dropped.
void DestroyWindowHandle(HWND hwnd);
BOOL IsWindow(HWND hwnd);
WindowTarget* WindowFromHandle(HWND hwnd);

// Calls the window's WindowProc at once, nested in the caller, to any depth.
// An unknown handle answers 0.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message on the Qt event loop; every loop delivers it, modal ones
// included, in the order posted. One turn of the loop handles every message that
// was queued before it began, and what those post meanwhile, up to a bound that
// keeps a message that posts itself from holding the loop. FALSE for an unknown
// handle or when there is no event loop.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The same number (0xC000 and up) for the same name, case-insensitive, for the
// whole run. 0 for a null or empty name, or when the range is used up.
UINT RegisterWindowMessage(const char* name);
