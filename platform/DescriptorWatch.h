#pragma once

// A descriptor watched by the program's event loop, for the program's own
// sockets: the callback runs on the loop each time the descriptor is ready while
// the watch is enabled. Every watch is in one epoll set, which the loop watches as
// one descriptor, so that a turn of the loop costs the same however many clients
// are connected. Also the loop's "next turn": work queued behind the messages
// posted already, never run inside the caller. What the watches' callbacks post
// or queue is handled as they end, in the same turn of the loop.
#include <functional>
#include <memory>

class DescriptorWatch {
public:
    enum class Kind { Read, Write };
    // Starts enabled. The descriptor stays the caller's, to close after the watch goes.
    DescriptorWatch(int fd, Kind kind, std::function<void()> onReady);
    // May run inside the watch's own callback.
    ~DescriptorWatch();
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;

    // A descriptor with no enabled watch is out of the epoll set, so that its
    // hang-up cannot keep the loop busy.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }

    int Descriptor() const { return m_fd; }
    Kind Watches() const { return m_kind; }
    // Runs the callback, if the watch is enabled; the watch may go meanwhile.
    void Fire();

private:
    int m_fd;
    Kind m_kind;
    bool m_bEnabled = true;
    std::function<void()> m_onReady;
};

// Queues `work` behind the posted messages; false (and nothing runs) when there is
// no loop.
bool RunOnNextLoopTurn(std::function<void()> work);
