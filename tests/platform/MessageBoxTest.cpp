/*
 * Checks where a message box goes: to the presenter in force, or, with none, to standard error as
 * one line answered IDOK. A capture acts as a presenter that records the boxes, gives a fixed
 * answer and, when it goes out of scope, puts the earlier presenter back.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

TEST(MessageBox, ACaptureRecordsEachBoxAndGivesItsAnswer)
{
    MessageBoxCapture capture(IDCANCEL);
    EXPECT_EQ(MessageBox(12, "Line open failed", "Vemtix", MB_OK | MB_ICONSTOP), IDCANCEL);
    EXPECT_EQ(MessageBox(0, nullptr, nullptr, MB_ICONEXCLAMATION), IDCANCEL);

    ASSERT_EQ(capture.Boxes().size(), 2u);
    const MessageBoxRecord& first = capture.Boxes()[0];
    EXPECT_EQ(first.owner, 12);
    EXPECT_EQ(first.text, "Line open failed");
    EXPECT_EQ(first.caption, "Vemtix");
    EXPECT_EQ(first.type, MB_OK | MB_ICONSTOP);
    const MessageBoxRecord& second = capture.Boxes()[1];
    // The second box had null for both strings: the text becomes empty, the caption "Error".
    EXPECT_EQ(second.text, "");
    EXPECT_EQ(second.caption, "Error");
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"Line open failed", ""}));
}

TEST(MessageBox, WithoutAPresenterABoxIsOneLineOnStandardErrorAnsweredOk)
{
    testing::internal::CaptureStderr();
    const int answer = MessageBox(0, "Port COM2\nnot\tfound\x1b[2J", nullptr, MB_ICONSTOP);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    // The newline, the tab and the escape byte each become one space, so the text can neither
    // break the line nor send the terminal a control sequence.
    EXPECT_EQ(written, "Error: Port COM2 not found [2J\n");
}

TEST(MessageBox, NestedCapturesPutThePreviousPresenterBack)
{
    int shown = 0;
    // The presenter holds a reference to a local variable, so it has to be replaced before the
    // test returns.
    SetMessageBoxPresenter([&](const MessageBoxRecord&) {
        ++shown;
        return IDCANCEL;
    });
    {
        MessageBoxCapture outer;
        {
            MessageBoxCapture inner(IDCANCEL);
            EXPECT_EQ(MessageBox(0, "inner", "t", MB_OK), IDCANCEL);
            EXPECT_EQ(inner.Texts(), (std::vector<std::string>{"inner"}));
        }
        EXPECT_EQ(MessageBox(0, "outer", "t", MB_OK), IDOK);
        EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"outer"}));
    }
    EXPECT_EQ(MessageBox(0, "presenter", "t", MB_OK), IDCANCEL);
    // One of the three boxes came here; the captures kept the other two to themselves.
    EXPECT_EQ(shown, 1);

    // An empty presenter is the default again.
    SetMessageBoxPresenter({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(0, "back", "Vemtix", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vemtix: back\n");
}
