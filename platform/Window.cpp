#include "platform/Window.h"

#include "platform/TimerHooks.h"
#include "platform/WindowPost.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <deque>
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

// Posted messages wait in one queue of their own, and a single Qt event stands for
// every one of them that is waiting, so that a burst of posts costs one wake-up of
// the loop, not one each. A pass handles them in their order, and what they post
// in their turn too, so that an answer the driver posts while it handles the
// adapter's bytes goes out in the same turn; a driver that never stops posting
// still lets the loop go on after kChainedPerPass more.
constexpr std::size_t kChainedPerPass = 256;

struct Posted {
    std::uint64_t serial;
    HWND hwnd;
    std::uint32_t generation;
    // A message, kept as its words: the most common thing posted needs no callable
    // to be made, moved and destroyed.
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Set instead for work of the platform's own (a timer's tick, the loop's next
    // turn); with no window, it runs whatever windows went.
    std::function<void()> deliver;
};

std::deque<Posted> g_posted;
std::uint64_t g_lastPostedSerial = 0;
// Whether a pass event is on the Qt queue.
bool g_passQueued = false;
// The loop's own callbacks under way, each of which delivers the queue as it ends:
// what they post needs no pass event.
int g_loopCallbacks = 0;

class PassEvent : public QEvent {
public:
    static QEvent::Type EventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    PassEvent() : QEvent(EventType()) {}
};

void deliverPosted()
{
    const std::uint64_t last = g_lastPostedSerial + kChainedPerPass;
    while (!g_posted.empty() && g_posted.front().serial <= last) {
        Posted posted = std::move(g_posted.front());
        g_posted.pop_front();
        if (posted.hwnd != 0 && (!IsWindow(posted.hwnd) || g_generation[posted.hwnd] != posted.generation))
            continue;
        if (posted.deliver)
            posted.deliver();
        else
            SendMessage(posted.hwnd, posted.message, posted.wParam, posted.lParam);
    }
}

class PostedMessageReceiver : public QObject {
public:
    void QueuePass()
    {
        g_passQueued = true;
        QCoreApplication::postEvent(this, new PassEvent);
    }

    bool event(QEvent* event) override
    {
        if (event->type() != PassEvent::EventType())
            return QObject::event(event);
        g_passQueued = false;
        // A handler may run a loop of its own (a modal dialog): it must go on with
        // the rest of this pass, as it would have with the messages one by one.
        if (g_posted.size() > 1)
            QueuePass();
        deliverPosted();
        if (!g_posted.empty() && !g_passQueued)
            QueuePass();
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
        // A loop run inside one of the loop's own callbacks (a message box, or one
        // turn of it) starts each turn with the pass that what it posted needs.
        if (QAbstractEventDispatcher* loop = QCoreApplication::eventDispatcher()) {
            const auto queueWaiting = [] {
                if (!g_posted.empty() && !g_passQueued)
                    instance->QueuePass();
            };
            QObject::connect(loop, &QAbstractEventDispatcher::awake, instance, queueWaiting);
            QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, instance, queueWaiting);
        }
        QObject::connect(instance, &QObject::destroyed, [] {
            instance = nullptr;
            g_posted.clear();
            g_passQueued = false;
        });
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

namespace {

BOOL queuePosted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::function<void()> deliver)
{
    PostedMessageReceiver* to = receiver();
    if ((hwnd != 0 || !deliver) && !IsWindow(hwnd))
        return FALSE;
    if (!to)
        return FALSE;
    g_posted.push_back(
        Posted{++g_lastPostedSerial, hwnd, g_generation[hwnd], message, wParam, lParam, std::move(deliver)});
    if (!g_passQueued && g_loopCallbacks == 0)
        to->QueuePass();
    return TRUE;
}

} // namespace

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return queuePosted(hwnd, message, wParam, lParam, nullptr);
}

BOOL PostToWindow(HWND hwnd, std::function<void()> deliver)
{
    return deliver && hwnd != 0 ? queuePosted(hwnd, 0, 0, 0, std::move(deliver)) : FALSE;
}

BOOL PostToLoop(std::function<void()> work)
{
    return work ? queuePosted(0, 0, 0, 0, std::move(work)) : FALSE;
}

LoopCallback::LoopCallback()
{
    ++g_loopCallbacks;
}

LoopCallback::~LoopCallback()
{
    if (!g_posted.empty())
        deliverPosted();
    --g_loopCallbacks;
    // What the bound on a pass left waits for a pass of its own.
    if (!g_posted.empty() && !g_passQueued)
        if (PostedMessageReceiver* to = receiver())
            to->QueuePass();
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
