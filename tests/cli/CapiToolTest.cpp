// vemtix-capi's command line and its reading of messages, before vemtix is asked
// anything.
#include "cli/CapiMessageText.h"
#include "cli/CapiToolOptions.h"
#include "tests/support/CaseName.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error; // empty: accepted
};

void PrintTo(const CommandLineCase& row, std::ostream* out)
{
    *out << row.name;
}

class CapiToolCommandLine : public testing::TestWithParam<CommandLineCase> {};

const CommandLineCase kCommandLines[] = {
    {"info", {"info"}, ""},
    {"json monitor", {"--json", "monitor"}, ""},
    {"send with spaced bytes", {"send", "0c 00 00 00 05 00 02 01 aa bb cc dd"}, ""},
    {"send with colons and register", {"--register=64,1,1,1", "send", "08:00:00:00:05:00:01:00"}, ""},
    {"no command", {"--json"}, "no command: info, send, monitor, call or answer"},
    {"call with data", {"--wait", "300", "call", "100", "--data", "hi there"}, ""},
    {"call with a file", {"call", "--file=F", "0301234567"}, ""},
    {"answer echoing", {"--json", "answer", "--echo"}, ""},
    {"call without a number", {"call"}, "call wants one number of 1 to 20 digits"},
    {"call to no number", {"call", "1a0"}, "call wants one number of 1 to 20 digits"},
    {"call to two numbers", {"call", "100", "101"}, "call wants one number of 1 to 20 digits"},
    {"call with data and a file", {"call", "100", "--data", "x", "--file", "F"},
     "call takes --data or --file, not both"},
    {"data without call", {"answer", "--data", "x"}, "--data and --file go with call only"},
    {"echo without answer", {"call", "100", "--echo"}, "--echo goes with answer only"},
    {"answer takes nothing", {"answer", "100"}, "answer takes no arguments"},
    {"unknown command", {"dial"}, "unknown command dial"},
    {"unknown option", {"--fast", "info"}, "unknown option '--fast'"},
    {"unknown option with a value", {"--fast=1", "info"}, "unknown option '--fast'"},
    {"unknown option with a control", {"--f\x1bst", "info"}, "unknown option '--f?st'"},
    {"missing value", {"info", "--register"}, "missing value after '--register'"},
    {"switch with a value", {"--json=yes", "info"}, "unexpected value after '--json'"},
    {"info takes nothing", {"info", "0800"}, "info takes no arguments"},
    {"send without message", {"send"}, "send wants at least one message in hex"},
    {"odd digits", {"send", "0c0"}, "message 1 is not one: it ends in half a byte"},
    {"not hex", {"send", "0g00000005000201"}, "message 1 is not one: it holds a character that is no hex digit"},
    {"too short", {"send", "0600000005000201"},
     "message 1 is not one: its length word says 6 but it has 8 bytes"},
    {"seven bytes", {"send", "07000000050002"}, "message 1 is not one: a message has 8 to 180 bytes, this one 7"},
    {"length word wrong", {"send", "0d00000005000201aabbccdd"},
     "message 1 is not one: its length word says 13 but it has 12 bytes"},
    {"buffer of 0", {"--register", "0,2,7,2048", "monitor"},
     "--register wants B,M,L,S: four numbers up to 65535, the buffer size B not 0"},
    {"number too big", {"--register", "1024,2,7,65536", "monitor"},
     "--register wants B,M,L,S: four numbers up to 65535, the buffer size B not 0"},
    {"three numbers", {"--register", "1024,2,7", "monitor"},
     "--register wants B,M,L,S: four numbers up to 65535, the buffer size B not 0"},
};

} // namespace

TEST_P(CapiToolCommandLine, IsTakenOrRefusedWithItsReason)
{
    std::vector<std::string> arguments{"vemtix-capi"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(ParseCapiToolOptions(arguments).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Rows, CapiToolCommandLine, testing::ValuesIn(kCommandLines), CaseName());

TEST(CapiToolOptions, TakeTheCallsNumberAndData)
{
    const CapiToolOptions call = ParseCapiToolOptions({"vemtix-capi", "call", "0301", "--data=a b"});
    EXPECT_EQ(call.command, CapiToolCommand::Call);
    EXPECT_EQ(call.number, "0301");
    EXPECT_EQ(call.data, "a b");
    EXPECT_FALSE(call.waitGiven);
    const CapiToolOptions answer = ParseCapiToolOptions({"vemtix-capi", "--wait", "10", "answer", "--echo"});
    EXPECT_EQ(answer.command, CapiToolCommand::Answer);
    EXPECT_TRUE(answer.echo);
    EXPECT_TRUE(answer.waitGiven);
    EXPECT_EQ(answer.waitMs, 10);
}

TEST(CapiToolOptions, TakeTheMessagesBytesAndTheRegisterNumbers)
{
    const CapiToolOptions options = ParseCapiToolOptions(
        {"vemtix-capi", "--register", "300,4,5,6", "--wait", "250", "send", "08000000050002ff", "0a:00:01:00:05:01:02:01:00:00"});
    ASSERT_EQ(options.error, "");
    EXPECT_EQ(options.command, CapiToolCommand::Send);
    EXPECT_THAT(options.registerNumbers, testing::ElementsAre(300, 4, 5, 6));
    EXPECT_EQ(options.waitMs, 250);
    EXPECT_THAT(options.messages, testing::ElementsAre(std::string("\x08\x00\x00\x00\x05\x00\x02\xff", 8),
                                                       std::string("\x0a\x00\x01\x00\x05\x01\x02\x01\x00\x00", 10)));
}

TEST(CapiMessageText, NamesCommandAndSubcommandAndShowsTheFieldsInHex)
{
    const std::string conf("\x0a\x00\x02\x00\x05\x01\x02\x01\x00\x00", 10);
    EXPECT_EQ(MessageLine(conf), "LISTEN_CONF app 2 number 0x0102 length 10: 00 00");
    EXPECT_EQ(MessageLine(std::string("\x08\x00\x01\x00\x86\x02\x07\x00", 8)), "DATA_B3_IND app 1 number 0x0007 length 8");
    EXPECT_EQ(MessageLine(std::string("\x08\x00\x01\x00\x42\x07\x00\x00", 8)),
              "command 0x42 subcommand 0x07 app 1 number 0x0000 length 8");
    EXPECT_EQ(MessageJsonFields(conf) + "}", "{\"name\":\"LISTEN_CONF\",\"command\":\"0x05\",\"subcommand\":\"0x01\","
                                             "\"app_id\":2,\"number\":\"0x0102\",\"length\":10,\"parameters\":\"0000\"}");
    // A message that fits its layout shows its fields by name, and B3 data after
    // it is counted.
    const std::string data("\x13\x00\x01\x00\x86\x02\x07\x80\x01\x01\x03\x00\x13\x00\x00\x00\x02\x00\x00"
                           "abc",
                           22);
    EXPECT_EQ(MessageLine(data), "DATA_B3_IND app 1 number 0x8007 length 19: ncci 0x0101 data_length 0x0003 "
                                 "data 0x00000013 block_number 0x02 flags 0x0000 + 3 bytes of data");
    EXPECT_EQ(MessageJsonFields(data) + "}",
              "{\"name\":\"DATA_B3_IND\",\"command\":\"0x86\",\"subcommand\":\"0x02\",\"app_id\":1,"
              "\"number\":\"0x8007\",\"length\":19,\"parameters\":\"0101030013000000020000\",\"fields\":{\"ncci\":257,"
              "\"data_length\":3,\"data\":19,\"block_number\":2,\"flags\":0},\"data_bytes\":3}");
    const std::string connect("\x0f\x00\x01\x00\x03\x02\x01\x80\x01\x00\x04\x81\x31\x30\x30", 15);
    EXPECT_EQ(MessageLine(connect), "CONNECT_ACTIVE_IND app 1 number 0x8001 length 15: plci 0x0001 connected_party 81 31 30 30");
    EXPECT_EQ(JsonString("a\"b\\\n\xe9"), "\"a\\\"b\\\\\\u000a\\u00e9\"");
    EXPECT_EQ(InfoText(0x1006), "0x1006 queue empty");
    EXPECT_EQ(InfoText(0x4242), "0x4242 unknown info value");
}
