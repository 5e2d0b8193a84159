#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

TEST(DebugOutput, CapturesKeepTextsInOrderAndTheInnermostTakesThem)
{
    DebugOutputCapture outer;
    OutputDebugString("one ");
    OutputDebugString(nullptr);
    {
        DebugOutputCapture inner;
        OutputDebugString("inner");
        EXPECT_EQ(inner.Texts(), (std::vector<std::string>{"inner"}));
    }
    OutputDebugString("two");
    EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"one ", "two"}));
    EXPECT_EQ(outer.Joined(), "one two");
}
