/*
 * Checks that a debug text goes to the innermost live capture, and that with no debug capture a
 * warning reaches Qt's message handler while a debug text does not. The second test installs its
 * own handler, which fills a file-wide list, and puts the old one back before comparing.
 */
#include "platform/DebugOutput.h"

#include <QtGlobal>
#include <QString>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

TEST(DebugOutput, CapturesKeepTextsInOrderAndTheInnermostTakesThem)
{
    DebugOutputCapture outer;
    OutputDebugString("one ");
    // A null text leaves no entry, so the outer list ends with two texts, not three.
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

namespace {
std::vector<std::pair<QtMsgType, std::string>> g_shown;
void keepMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    g_shown.emplace_back(type, text.toStdString());
}
} // namespace

TEST(DebugOutput, WarningsAreShownByDefaultAndDebugTextsAreNot)
{
    g_shown.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    WarningCapture warnings;
    OutputDebugString("a debug text\n");
    OutputWarning("OpenComm: COM1 (/dev/ttyS0): cannot open the device: Permission denied");
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_shown, (std::vector<std::pair<QtMsgType, std::string>>{
                           {QtWarningMsg, "OpenComm: COM1 (/dev/ttyS0): cannot open the device: Permission denied"}}));
    // The warning capture records without hiding: the handler above got the same warning.
    EXPECT_EQ(warnings.Texts().size(), 1u);
}
