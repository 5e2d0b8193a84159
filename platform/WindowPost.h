#pragma once

// Inside the platform layer: how queued work reaches a window. Posted messages
// and timer ticks share the one queue, so they arrive in the order they were posted.
#include "platform/Types.h"

#include <functional>

// Queues `deliver` on the Qt event loop; it runs only if `hwnd` still names the
// window it named when posted. FALSE for an unknown handle, an empty `deliver`, or
// when there is no loop.
BOOL PostToWindow(HWND hwnd, std::function<void()> deliver);
