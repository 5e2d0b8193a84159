#pragma once

// A window for tests: it has a handle while it lives, keeps every message it gets,
// and answers through `handler` when one is set.
#include "platform/Window.h"

#include <algorithm>
#include <functional>
#include <vector>

struct ReceivedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class RecordingWindow : public WindowTarget {
public:
    using Handler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

    RecordingWindow() : m_hwnd(CreateWindowHandle(*this)) {}
    ~RecordingWindow() override { DestroyWindowHandle(m_hwnd); }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        received.push_back(ReceivedMessage{message, wParam, lParam});
        return handler ? handler(message, wParam, lParam) : 0;
    }

    HWND Handle() const { return m_hwnd; }
    // Gives the handle up early; the object stays, so a test can see what still reaches it.
    void DestroyHandle()
    {
        DestroyWindowHandle(m_hwnd);
        m_hwnd = 0;
    }

    int Count(UINT message) const
    {
        return static_cast<int>(std::count_if(received.begin(), received.end(),
                                              [message](const ReceivedMessage& m) { return m.message == message; }));
    }

    Handler handler;
    std::vector<ReceivedMessage> received;

private:
    HWND m_hwnd;
};
