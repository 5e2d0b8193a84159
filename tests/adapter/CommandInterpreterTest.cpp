#include "adapter/CommandInterpreter.h"

#include "adapter/NumberStore.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

const std::string OK = "\r\nOK\r\n";
const std::string ERROR = "\r\nERROR\r\n";
const std::string kEmptyTable = "\r\nSubscriber numbers:\r\n"
                                "0.() 1.()\r\n2.() 3.()\r\n4.() 5.()\r\n6.() 7.()\r\n8.() 9.()\r\n";

struct Exchange {
    const char* name;
    std::string input;
    std::string expected;
    InterpreterSettings settings = {};
};

struct Output {
    std::string bytes;
    int answers = 0;
    int messages = 0;
};

Output Feed(CommandInterpreter& interpreter, const std::string& input)
{
    Output output;
    for (char byte : input) {
        const CommandInterpreter::Reply reply = interpreter.Feed(byte, output.bytes);
        output.answers += reply == CommandInterpreter::Reply::Answer ? 1 : 0;
        output.messages += reply == CommandInterpreter::Reply::Message ? 1 : 0;
    }
    return output;
}

void PrintTo(const Exchange& row, std::ostream* os)
{
    *os << row.name;
}

InterpreterSettings EchoOff()
{
    InterpreterSettings settings;
    settings.echo = false;
    return settings;
}

InterpreterSettings Layout(bool extraLine, bool lfOnly, bool longTable)
{
    InterpreterSettings settings;
    settings.extraLine = extraLine;
    settings.lfOnly = lfOnly;
    settings.longTable = longTable;
    return settings;
}

InterpreterSettings Ident(const std::string& ident)
{
    InterpreterSettings settings;
    settings.ident = ident;
    return settings;
}

InterpreterSettings ErrorFor(const std::string& command)
{
    InterpreterSettings settings;
    settings.errorCommands = {command};
    return settings;
}

class ExchangeTest : public testing::TestWithParam<Exchange> {};

TEST_P(ExchangeTest, SendsExactlyTheExpectedBytes)
{
    NumberStore numbers;
    CommandInterpreter interpreter(numbers, GetParam().settings);
    EXPECT_EQ(Feed(interpreter, GetParam().input).bytes, GetParam().expected);
}

const std::string k41 = std::string(41, '7');
const std::string k40 = std::string(40, '7');

// A LISTEN request of application 1, message number 2, and its confirmation.
const std::string kListenReq = "\x0c\x00\x01\x00\x05\x00\x02\x00\x01\x02\x03\x04"s;

INSTANTIATE_TEST_SUITE_P(Commands, ExchangeTest, testing::Values(
    Exchange{"BareAt", "AT\r", "AT\r" + OK},
    Exchange{"LowerCase", "at\r", "at\r" + OK},
    Exchange{"MixedCasePrefix", "At\raT\r", "At\r" + ERROR + "aT\r" + ERROR},
    Exchange{"UnknownCommands", "ATZ\rAT&F\rats0=0\rATX3\r",
             "ATZ\r" + OK + "AT&F\r" + OK + "ats0=0\r" + OK + "ATX3\r" + OK},
    Exchange{"Garbage", "HELLO\r", "HELLO\r" + ERROR},
    Exchange{"EmptyLineGetsOnlyItsEcho", "\r", "\r"},
    Exchange{"LineFeedsIgnored", "\nA\nT\r\n", "AT\r" + OK},
    Exchange{"EchoOff", "ATE0\rAT\r", "ATE0\r" + OK + OK},
    Exchange{"EchoBackOn", "ATE0\rATE1\rAT\r", "ATE0\r" + OK + OK + "AT\r" + OK},
    Exchange{"StartsWithEchoOff", "AT\r", OK, EchoOff()},
    Exchange{"Identification", "ATI1\r", "ATI1\r\r\nV1\r\n\r\nOK\r\n", Ident("V1")},
    Exchange{"DefaultIdentification", "ati1\r", "ati1\r\r\nta-sim ISDN TA V1.0\r\n" + OK},
    Exchange{"CapiModeTakesBytesUntilAtcm0", "ATCM2\r\x01\xff" "AT\rATCM0ATCM0\r" "AT\r",
             "ATCM2\r" + OK + OK + "AT\r" + OK},
    Exchange{"CapiEscapeInsideOtherBytes", "ATCM2\rAATCM0\r", "ATCM2\r" + OK + OK},
    Exchange{"CapiMessagesGetNoAnswerOfTheInterpreter", "ATCM2\r" + kListenReq + "ATCM0\rAT\r",
             "ATCM2\r" + OK + OK + "AT\r" + OK},
    Exchange{"CapiMessageCutByAtcm0", "ATCM2\r\x20\x00\x01\x00\x86\x00\x03\x00\x01\x02" "ATCM0\rAT\r"s,
             "ATCM2\r" + OK + OK + "AT\r" + OK},
    Exchange{"CapiEscapeIsExactBytes", "ATCM2\ratcm0\rATCM0\n\r", "ATCM2\r" + OK},
    Exchange{"Atcm0InCommandMode", "ATCM0\r", "ATCM0\r" + OK},
    Exchange{"EmptyTable", "AT&Z?\r", "AT&Z?\r" + kEmptyTable + OK},
    Exchange{"TableAfterAnExtraLine", "AT&Z?\r", "AT&Z?\r\r\nNumbers stored in this adapter" + kEmptyTable + OK,
             Layout(true, false, false)},
    // The echo keeps the CR it received; the answers end their lines with LF alone.
    Exchange{"LineFeedsAlone", "AT\rAT&Z?\r", "AT\r\nOK\nAT&Z?\r\nSubscriber numbers:\n0.() 1.()\n2.() 3.()\n"
             "4.() 5.()\n6.() 7.()\n8.() 9.()\n\nOK\n", Layout(false, true, false)},
    Exchange{"TenEntriesOnALongLine", "AT&Z1=1\rAT&Z?\r",
             "AT&Z1=1\r" + OK + "AT&Z?\r\r\nSubscriber numbers:\r\n0.()" + std::string(20, ' ') + "1.(1)" +
             std::string(19, ' ') + "2.()" + std::string(20, ' ') + "3.()" + std::string(20, ' ') + "4.()" +
             std::string(20, ' ') + "5.()" + std::string(20, ' ') + "6.()" + std::string(20, ' ') + "7.()" +
             std::string(20, ' ') + "8.()" + std::string(20, ' ') + "9.()\r\n" + OK, Layout(false, false, true)},
    Exchange{"StoredNumberInTable", "AT&Z3=123\rat&z?\r",
             "AT&Z3=123\r" + OK + "at&z?\r\r\nSubscriber numbers:\r\n"
             "0.() 1.()\r\n2.() 3.(123)\r\n4.() 5.()\r\n6.() 7.()\r\n8.() 9.()\r\n" + OK},
    Exchange{"NumbersKeepTheirText", "AT&Z0=12ab\rAT&Z9=" + k40 + "\rAT&Z0=\rAT&Z?\r",
             "AT&Z0=12ab\r" + OK + "AT&Z9=" + k40 + "\r" + OK + "AT&Z0=\r" + OK + "AT&Z?\r"
             "\r\nSubscriber numbers:\r\n0.() 1.()\r\n2.() 3.()\r\n4.() 5.()\r\n6.() 7.()\r\n"
             "8.() 9.(" + k40 + ")\r\n" + OK},
    Exchange{"MalformedNumberCommands", "AT&Z\rAT&Z3\rAT&Za=1\rAT&Z10=1\rAT&Z?X\rAT&Z1=" + k41 + "\r",
             "AT&Z\r" + ERROR + "AT&Z3\r" + ERROR + "AT&Za=1\r" + ERROR + "AT&Z10=1\r" + ERROR
             + "AT&Z?X\r" + ERROR + "AT&Z1=" + k41 + "\r" + ERROR},
    Exchange{"ErrorSwitch", "ati1\rAT\r", "ati1\r" + ERROR + "AT\r" + OK, ErrorFor("ATI1")},
    Exchange{"ErrorSwitchKeepsCommandMode", "ATCM2\rAT\r", "ATCM2\r" + ERROR + "AT\r" + OK,
             ErrorFor("atcm2")},
    Exchange{"ErrorSwitchKeepsCapiMode", "ATCM2\rATCM0\rAT\r", "ATCM2\r" + OK + ERROR,
             ErrorFor("ATCM0")},
    Exchange{"OverlongLineAndTheNextOne", "AT" + std::string(300, '1') + "\rAT\r",
             "AT" + std::string(300, '1') + "\r" + ERROR + "AT\r" + OK},
    Exchange{"NonPrintableBytes", "AT\0\xff\r\0\r"s, "AT\0\xff\r"s + ERROR + "\0\r"s + ERROR}),
    CaseName());

TEST(CommandInterpreter, ReportsTheEndOfEachAnswer)
{
    NumberStore numbers;
    CommandInterpreter interpreter(numbers, {});
    EXPECT_EQ(Feed(interpreter, "AT\r\r\rATI1\r").answers, 2);
    EXPECT_EQ(Feed(interpreter, "ATCM2\r\x01" "AT\rATCM0\r").answers, 2);
    EXPECT_FALSE(interpreter.InCapiMode());
    const Output capi = Feed(interpreter, "ATCM2\r" + kListenReq + kListenReq + "ATCM0\r");
    EXPECT_EQ(capi.answers, 2);
    EXPECT_EQ(capi.messages, 2);
    EXPECT_EQ(capi.bytes, "ATCM2\r" + OK + OK);
}

TEST(CommandInterpreter, LeavesCapiModeWithoutAWordAndDropsAPartMessage)
{
    NumberStore numbers;
    CommandInterpreter interpreter(numbers, {});
    Feed(interpreter, "ATCM2\r" + kListenReq.substr(0, 5));
    interpreter.LeaveCapiMode();
    EXPECT_FALSE(interpreter.InCapiMode());
    EXPECT_EQ(Feed(interpreter, "AT\r").bytes, "AT\r" + OK);
    const Output again = Feed(interpreter, "ATCM2\r" + kListenReq);
    EXPECT_EQ(again.messages, 1);
    EXPECT_EQ(interpreter.CapiMessage(), kListenReq);
}

TEST(CommandInterpreter, NumberThatCannotBeSavedIsRefused)
{
    TempDir dir;
    NumberStore numbers(dir.File("missing/state"));
    CommandInterpreter interpreter(numbers, {});
    EXPECT_EQ(Feed(interpreter, "AT&Z3=123\r").bytes, "AT&Z3=123\r" + ERROR);
    EXPECT_EQ(numbers.Get(3), "");
}

} // namespace
