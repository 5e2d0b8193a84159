// EnableCommNotification: a watch on the port's descriptor in the Qt event loop that
// posts WM_COMMNOTIFY when bytes arrive. Apart from Comm.cpp, which needs no Qt.
#include "platform/Comm.h"
#include "platform/CommWatch.h"
#include "platform/DebugOutput.h"
#include "platform/DescriptorWatch.h"
#include "platform/Window.h"
#include "platform/WindowPost.h"

#include <QCoreApplication>

#include <array>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>

namespace {

struct Watch {
    std::unique_ptr<DescriptorWatch> watch;
    HWND window = 0;
    // A notification went out and the program has not read since.
    bool unread = false;
};

std::array<Watch, kMaxCommPorts> g_watches;

void debugLine(std::int16_t id, const std::string& what)
{
    OutputDebugString(("EnableCommNotification: " + CommPortName(id) + ": " + what + "\n").c_str());
}

bool knownId(std::int16_t id)
{
    return id >= 0 && static_cast<std::size_t>(id) < kMaxCommPorts;
}

void dropWatch(std::int16_t id)
{
    // A watch may go inside its own callback.
    g_watches[static_cast<std::size_t>(id)] = Watch{};
}

void onPortEvent(std::int16_t id, CommWatchEvent event)
{
    if (!knownId(id))
        return;
    Watch& watch = g_watches[static_cast<std::size_t>(id)];
    if (event == CommWatchEvent::Gone) {
        dropWatch(id);
        return;
    }
    watch.unread = false;
    if (watch.watch)
        watch.watch->SetEnabled(true);
}

bool hungUp(int fd)
{
    pollfd state{fd, POLLIN, 0};
    return poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void onReadable(std::int16_t id)
{
    const Watch& watch = g_watches[static_cast<std::size_t>(id)];
    DescriptorWatch* const own = watch.watch.get();
    const int fd = own->Descriptor();
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        g_watches[static_cast<std::size_t>(id)].unread = true;
        {
            // The notification's turn is now, and most often the program reads at
            // once; if not, the watch is quiet until it does, so that unread bytes
            // cannot keep the loop busy.
            const LoopCallback turn;
            if (!PostMessage(watch.window, WM_COMMNOTIFY, static_cast<WPARAM>(id), CN_RECEIVE)) {
                debugLine(id, "the window is gone; notifications stop");
                dropWatch(id);
                return;
            }
        }
        const Watch& after = g_watches[static_cast<std::size_t>(id)];
        if (after.watch.get() == own && after.unread)
            own->SetEnabled(false);
        return;
    }
    if (hungUp(fd)) {
        const LoopCallback turn;
        debugLine(id, "the device hung up; notifications stop");
        // One last notification, so that the reader's next read fails now rather
        // than whenever it writes again.
        PostMessage(watch.window, WM_COMMNOTIFY, static_cast<WPARAM>(id), CN_RECEIVE);
        MarkCommPortDead(id);
    }
    // Otherwise the bytes were read before this ran: keep watching.
}

} // namespace

BOOL EnableCommNotification(std::int16_t id, HWND hwnd, std::int16_t inTrigger, std::int16_t outTrigger)
{
    // Any byte that arrives notifies: the queue is the kernel's, and a threshold
    // would only delay the reader. outTrigger is unused, since WriteComm returns
    // only when its bytes are queued and there is no transmit notice to give.
    static_cast<void>(outTrigger);
    const int fd = LiveCommDescriptor(id, "EnableCommNotification");
    if (fd < 0)
        return FALSE;
    if (hwnd == 0 || inTrigger < 0) {
        dropWatch(id);
        return TRUE;
    }
    if (!IsWindow(hwnd)) {
        debugLine(id, "no window " + std::to_string(hwnd));
        return FALSE;
    }
    if (!QCoreApplication::instance()) {
        debugLine(id, "no event loop to watch the device from");
        return FALSE;
    }
    SetCommWatchHook(&onPortEvent);
    Watch& watch = g_watches[static_cast<std::size_t>(id)];
    watch.window = hwnd;
    if (!watch.watch)
        watch.watch = std::make_unique<DescriptorWatch>(fd, DescriptorWatch::Kind::Read, [id] { onReadable(id); });
    watch.watch->SetEnabled(true);
    return TRUE;
}
