#include "platform/Window.h"

#include "platform/DescriptorWatch.h"

#include "tests/support/RecordingWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT kFirst = WM_USER + 1;
constexpr UINT kSecond = WM_USER + 2;
constexpr UINT kThird = WM_USER + 3;

void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
}

} // namespace

TEST(SendMessage, NestsThroughThreeWindowsAndBringsEachResultBack)
{
    RecordingWindow a, b, c;
    std::vector<UINT> order;
    a.handler = [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        order.push_back(message);
        return SendMessage(b.Handle(), kSecond, 0, lParam + 1) * 10;
    };
    b.handler = [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        order.push_back(message);
        return SendMessage(c.Handle(), kThird, 0, lParam + 1) + 1;
    };
    c.handler = [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        order.push_back(message);
        return lParam;
    };

    // c answers 102, b adds 1, a multiplies by 10.
    EXPECT_EQ(SendMessage(a.Handle(), kFirst, 0, 100), 1030);
    EXPECT_EQ(order, (std::vector<UINT>{kFirst, kSecond, kThird}));
}

TEST(SendMessage, AWindowMaySendToItselfWhileHandling)
{
    RecordingWindow window;
    window.handler = [&](UINT, WPARAM depth, LPARAM) -> LRESULT {
        if (depth == 0)
            return 0x10000;
        return SendMessage(window.Handle(), kFirst, static_cast<WPARAM>(depth - 1), 0) + 1;
    };
    EXPECT_EQ(SendMessage(window.Handle(), kFirst, 5, 0), 0x10005);
    EXPECT_EQ(window.received.size(), 6u);
}

TEST(WindowHandle, HandlesThatNameNoWindowAnswerZeroAndTakeNoPost)
{
    auto gone = std::make_unique<RecordingWindow>();
    const HWND goneHandle = gone->Handle();
    gone.reset();

    for (const HWND hwnd : {HWND{0}, goneHandle, HWND{0x4000}, HWND{0xFFFF}}) {
        SCOPED_TRACE(hwnd);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(WindowFromHandle(hwnd), nullptr);
        EXPECT_EQ(SendMessage(hwnd, kFirst, 1, 2), 0);
        EXPECT_EQ(PostMessage(hwnd, kFirst, 1, 2), FALSE);
    }
}

TEST(WindowHandle, EveryHandleCanBeGivenOutAndTheLastFreedOneComesBack)
{
    std::vector<std::unique_ptr<RecordingWindow>> windows;
    for (;;) {
        auto window = std::make_unique<RecordingWindow>();
        if (window->Handle() == 0)
            break;
        windows.push_back(std::move(window));
    }
    EXPECT_EQ(windows.size(), 0x3FFFu);

    // With every other handle taken, the one just freed must be found again.
    const HWND last = windows.back()->Handle();
    windows.pop_back();
    RecordingWindow again;
    EXPECT_EQ(again.Handle(), last);
    EXPECT_EQ(WindowFromHandle(last), &again);
}

TEST(PostMessage, DeliversLaterInTheOrderPosted)
{
    RecordingWindow a, b;
    std::vector<std::pair<HWND, UINT>> order;
    a.handler = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        order.emplace_back(a.Handle(), message);
        return 0;
    };
    b.handler = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        order.emplace_back(b.Handle(), message);
        return 0;
    };

    EXPECT_EQ(PostMessage(a.Handle(), kFirst, 7, -1), TRUE);
    EXPECT_EQ(PostMessage(b.Handle(), kSecond, 0, 0), TRUE);
    EXPECT_EQ(PostMessage(a.Handle(), kThird, 0, 0), TRUE);
    EXPECT_TRUE(order.empty());

    deliverPosted();
    const std::vector<std::pair<HWND, UINT>> expected{
        {a.Handle(), kFirst}, {b.Handle(), kSecond}, {a.Handle(), kThird}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(a.received.front().wParam, 7);
    EXPECT_EQ(a.received.front().lParam, -1);
}

TEST(PostMessage, ANestedEventLoopDeliversAsAModalDialogWould)
{
    RecordingWindow window;
    QEventLoop modal;
    bool deliveredInsideModal = false;
    window.handler = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == kFirst) {
            // Only a guard against hanging; nothing is measured.
            QTimer::singleShot(10000, &modal, &QEventLoop::quit);
            modal.exec();
        } else if (message == kSecond) {
            deliveredInsideModal = modal.isRunning();
            modal.quit();
        }
        return 0;
    };

    PostMessage(window.Handle(), kFirst, 0, 0);
    PostMessage(window.Handle(), kSecond, 0, 0);
    deliverPosted();
    EXPECT_TRUE(deliveredInsideModal);
}

namespace {

// A descriptor that becomes readable once: its callback runs inside one of the
// loop's own turns, which the tests take one at a time, so that a message left
// for another pass shows.
class OneCallbackOfTheLoop {
public:
    explicit OneCallbackOfTheLoop(std::function<void()> inside)
    {
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds);
        m_watch = std::make_unique<DescriptorWatch>(m_fds[0], DescriptorWatch::Kind::Read, [this, inside] {
            char byte = 0;
            recv(m_fds[0], &byte, 1, 0);
            m_bRan = true;
            inside();
        });
    }
    ~OneCallbackOfTheLoop()
    {
        m_watch.reset();
        close(m_fds[0]);
        close(m_fds[1]);
    }
    OneCallbackOfTheLoop(const OneCallbackOfTheLoop&) = delete;
    OneCallbackOfTheLoop& operator=(const OneCallbackOfTheLoop&) = delete;

    // Turns of the loop until the turn in which the callback ran has ended.
    bool Run()
    {
        if (write(m_fds[1], "x", 1) != 1)
            return false;
        for (int turn = 0; turn < 1000 && !m_bRan; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!m_bRan)
                usleep(1000);
        }
        return m_bRan;
    }

private:
    int m_fds[2] = {-1, -1};
    std::unique_ptr<DescriptorWatch> m_watch;
    bool m_bRan = false;
};

} // namespace

// What the loop's own callback posts, and what that posts in turn, is handled
// before that turn of the loop ends, not on a wake-up of its own.
TEST(PostMessage, WhatTheLoopsOwnCallbackPostsIsHandledInItsTurn)
{
    RecordingWindow window;
    window.handler = [&](UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == kFirst)
            PostMessage(window.Handle(), kSecond, 0, 0);
        return 0;
    };
    OneCallbackOfTheLoop callback([&] { PostMessage(window.Handle(), kFirst, 0, 0); });
    ASSERT_TRUE(callback.Run());
    ASSERT_EQ(window.received.size(), 2u);
    EXPECT_EQ(window.received[1].message, kSecond);
}

// A callback that posts and then runs one turn of the loop has what it posted
// handled in that turn, as any turn handles what waits.
TEST(PostMessage, ATurnRunInsideTheLoopsOwnCallbackHandlesWhatItPosted)
{
    RecordingWindow window;
    bool deliveredInsideTurn = false;
    OneCallbackOfTheLoop callback([&] {
        PostMessage(window.Handle(), kFirst, 0, 0);
        QCoreApplication::processEvents();
        deliveredInsideTurn = !window.received.empty();
    });
    ASSERT_TRUE(callback.Run());
    EXPECT_TRUE(deliveredInsideTurn);
}

// A callback that posts and then runs a loop of its own, as a message box does,
// has what it posted handled inside that loop.
TEST(PostMessage, ALoopInsideTheLoopsOwnCallbackHandlesWhatItPosted)
{
    RecordingWindow window;
    QEventLoop modal;
    window.handler = [&](UINT, WPARAM, LPARAM) -> LRESULT {
        modal.quit();
        return 0;
    };
    bool deliveredInsideModal = false;
    OneCallbackOfTheLoop callback([&] {
        PostMessage(window.Handle(), kFirst, 0, 0);
        // Only a guard against hanging; nothing is measured.
        QTimer::singleShot(10000, &modal, &QEventLoop::quit);
        modal.exec();
        deliveredInsideModal = !window.received.empty();
    });
    ASSERT_TRUE(callback.Run());
    EXPECT_TRUE(deliveredInsideModal);
}

TEST(PostMessage, AMessageForADestroyedWindowIsDropped)
{
    RecordingWindow window;
    PostMessage(window.Handle(), kFirst, 0, 0);
    window.DestroyHandle();
    deliverPosted();
    EXPECT_TRUE(window.received.empty());
}

TEST(PostMessage, AMessageForADestroyedWindowDoesNotReachTheNextOwnerOfItsHandle)
{
    auto first = std::make_unique<RecordingWindow>();
    const HWND handle = first->Handle();
    PostMessage(handle, kFirst, 0, 0);
    first.reset();

    // Handles are given out in turn: go round until this one comes back.
    std::unique_ptr<RecordingWindow> next;
    for (int tries = 0; tries < 0x4000 && (!next || next->Handle() != handle); ++tries)
        next = std::make_unique<RecordingWindow>();
    ASSERT_EQ(next->Handle(), handle);

    deliverPosted();
    EXPECT_TRUE(next->received.empty());
    PostMessage(handle, kSecond, 0, 0);
    deliverPosted();
    ASSERT_EQ(next->received.size(), 1u);
    EXPECT_EQ(next->received.front().message, kSecond);
}

TEST(RegisterWindowMessage, OneNumberPerNameWhateverTheCase)
{
    const UINT notify = RegisterWindowMessage("Test_Notify_Message");
    EXPECT_GE(notify, 0xC000);
    EXPECT_EQ(RegisterWindowMessage("TEST_NOTIFY_MESSAGE"), notify);
    EXPECT_EQ(RegisterWindowMessage("test_notify_message"), notify);

    const UINT other = RegisterWindowMessage("Test_Other_Message");
    EXPECT_GE(other, 0xC000);
    EXPECT_NE(other, notify);
    EXPECT_EQ(RegisterWindowMessage("Test_Notify_Message"), notify);

    EXPECT_EQ(RegisterWindowMessage(nullptr), 0);
    EXPECT_EQ(RegisterWindowMessage(""), 0);
}
