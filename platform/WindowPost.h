#pragma once

// Inside the platform layer: how queued work reaches a window. Posted messages,
// timer ticks and the loop's next turn share the one queue, so they arrive in the
// order they were posted.
#include "platform/Types.h"

#include <functional>

// Queues `deliver` on the Qt event loop; it runs only if `hwnd` still names the
// window it named when posted. FALSE for an unknown handle, an empty `deliver`, or
// when there is no loop.
BOOL PostToWindow(HWND hwnd, std::function<void()> deliver);
// Queues `work` behind what is posted already, for no window. FALSE for an empty
// `work` or when there is no loop.
BOOL PostToLoop(std::function<void()> work);
// Held by the loop's own callbacks (a descriptor, a port, a timer) while they run:
// what they post is delivered as they end, in the same turn of the loop, rather
// than on another wake-up of it, and as it would have come next anyway.
class LoopCallback {
public:
    LoopCallback();
    ~LoopCallback();
    LoopCallback(const LoopCallback&) = delete;
    LoopCallback& operator=(const LoopCallback&) = delete;
};
