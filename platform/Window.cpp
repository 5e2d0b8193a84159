#include "platform/Window.h"

#include "platform/TimerHooks.h"
#include "platform/WindowPost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Handle n names slot n; 0 is never a handle.
constexpr std::size_t kHandleCount = 0x4000;
std::array<WindowTarget*, kHandleCount> g_windows{};
// Bumped each time a handle is given out, so a message posted to a window that
// went away is not delivered to a later window with the same handle.
std::array<std::uint32_t, kHandleCount> g_generation{};
HWND g_lastHandle = 0;

class PostedMessage : public QEvent {
public:
    static QEvent::Type EventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    PostedMessage(HWND hwnd, std::uint32_t generation, std::function<void()> deliver)
        : QEvent(EventType()), hwnd(hwnd), generation(generation), deliver(std::move(deliver))
    {
    }

    HWND hwnd;
    std::uint32_t generation;
    std::function<void()> deliver;
};

class PostedMessageReceiver : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != PostedMessage::EventType())
            return QObject::event(event);
        auto* posted = static_cast<PostedMessage*>(event);
        if (IsWindow(posted->hwnd) && g_generation[posted->hwnd] == posted->generation)
            posted->deliver();
        return true;
    }
};

PostedMessageReceiver* receiver()
{
    // A child of the application object: on its thread, and gone with it.
    static PostedMessageReceiver* instance = nullptr;
    if (!instance && QCoreApplication::instance()) {
        instance = new PostedMessageReceiver;
        instance->setParent(QCoreApplication::instance());
        QObject::connect(instance, &QObject::destroyed, [] { instance = nullptr; });
    }
    return instance;
}

std::string lowerCase(const char* text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

HWND CreateWindowHandle(WindowTarget& target)
{
    // Up to and including the last handle given, which may have been freed since.
    for (std::size_t tried = 1; tried <= kHandleCount; ++tried) {
        const auto candidate = static_cast<HWND>((g_lastHandle + tried) % kHandleCount);
        if (candidate != 0 && !g_windows[candidate]) {
            g_windows[candidate] = &target;
            ++g_generation[candidate];
            g_lastHandle = candidate;
            return candidate;
        }
    }
    return 0;
}

void DestroyWindowHandle(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return;
    KillWindowTimers(hwnd);
    g_windows[hwnd] = nullptr;
}

BOOL IsWindow(HWND hwnd)
{
    return hwnd != 0 && hwnd < kHandleCount && g_windows[hwnd] != nullptr;
}

WindowTarget* WindowFromHandle(HWND hwnd)
{
    return IsWindow(hwnd) ? g_windows[hwnd] : nullptr;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowTarget* target = WindowFromHandle(hwnd);
    return target ? target->WindowProc(message, wParam, lParam) : 0;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostToWindow(hwnd, [=] { SendMessage(hwnd, message, wParam, lParam); });
}

BOOL PostToWindow(HWND hwnd, std::function<void()> deliver)
{
    PostedMessageReceiver* to = receiver();
    if (!IsWindow(hwnd) || !to)
        return FALSE;
    QCoreApplication::postEvent(to, new PostedMessage(hwnd, g_generation[hwnd], std::move(deliver)));
    return TRUE;
}

UINT RegisterWindowMessage(const char* name)
{
    static std::vector<std::string> registered;
    if (!name || !*name)
        return 0;
    const std::string key = lowerCase(name);
    auto found = std::find(registered.begin(), registered.end(), key);
    if (found != registered.end())
        return static_cast<UINT>(0xC000 + (found - registered.begin()));
    if (registered.size() >= 0x4000)
        return 0;
    registered.push_back(key);
    return static_cast<UINT>(0xC000 + registered.size() - 1);
}
