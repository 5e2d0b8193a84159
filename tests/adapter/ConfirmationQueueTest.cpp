#include "adapter/ConfirmationQueue.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const ConfirmationQueue::TimePoint t0{};

TEST(ConfirmationQueue, HandsOutEachWhenItFallsDueInOrder)
{
    ConfirmationQueue queue;
    EXPECT_EQ(queue.MsUntilNext(t0), -1);
    queue.Add("a", t0 + 100ms);
    queue.Add("b", t0 + 100ms + 500us);
    EXPECT_EQ(queue.MsUntilNext(t0), 100);
    EXPECT_EQ(queue.TakeDue(t0 + 99ms), std::nullopt);
    // Rounded up: a poll for 0 ms here would spin until the time has come.
    EXPECT_EQ(queue.MsUntilNext(t0 + 99ms + 900us), 1);
    EXPECT_EQ(queue.TakeDue(t0 + 100ms), "a");
    EXPECT_EQ(queue.TakeDue(t0 + 100ms), std::nullopt);
    EXPECT_EQ(queue.MsUntilNext(t0 + 100ms), 1);
    EXPECT_EQ(queue.MsUntilNext(t0 + 200ms), 0);
    EXPECT_EQ(queue.TakeDue(t0 + 200ms), "b");
    EXPECT_EQ(queue.MsUntilNext(t0 + 200ms), -1);
}

TEST(ConfirmationQueue, ClearDropsEveryOne)
{
    ConfirmationQueue queue;
    queue.Add("a", t0 + 1ms);
    queue.Add("b", t0 + 2ms);
    queue.Clear();
    EXPECT_EQ(queue.TakeDue(t0 + 1s), std::nullopt);
    EXPECT_EQ(queue.MsUntilNext(t0), -1);
}

} // namespace
