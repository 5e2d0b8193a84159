/*
 * Feeds command lines to ParseToolOptions and checks either the fields it fills in or the error
 * text it leaves. The accepted lines are spelled out in two tests that look at single fields,
 * while the refused ones are rows of a table that one parameterised test runs through, each with
 * its full message. The parsing cases share a helper that supplies the program name. The last test
 * looks at the help and version texts instead.
 */
#include "cli/ToolOptions.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Puts a program name in front, because the parser expects the arguments as main receives them;
// without it the first real argument would be taken for the name. The list is passed by value, so
// the caller's row stays unchanged.
ToolOptions parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "vemtix-msn");
    return ParseToolOptions(args);
}

struct RefusedLine {
    std::vector<std::string> args;
    std::string error;
};

// Lets a failing row show its arguments instead of the raw bytes of the struct.
void PrintTo(const RefusedLine& row, std::ostream* out) { *out << testing::PrintToString(row.args); }

class RefusedCommandLine : public testing::TestWithParam<RefusedLine> {};

} // namespace

TEST(ToolOptions, TakesOptionsCommandAndNumbers)
{
    // Both ways of giving a value are mixed here. The value of --port holds a "=" of its own, so
    // "--port=COM3=/dev/pts/4" has to be cut at the first one only. The number for digit 5 has
    // exactly 20 characters, the most that is accepted.
    const ToolOptions options = parse({"--port", "COM2=/dev/ttyUSB0", "--port=COM3=/dev/pts/4", "--windir", "w",
                                       "--com", "4", "--json", "set", "0=0301", "9=", "5=12345678901234567890"});
    EXPECT_EQ(options.error, "");
    EXPECT_EQ(options.command, ToolCommand::Set);
    EXPECT_EQ(options.portMaps, (std::vector<std::string>{"COM2=/dev/ttyUSB0", "COM3=/dev/pts/4"}));
    EXPECT_EQ(options.windowsDirectory, "w");
    EXPECT_EQ(options.com, 4);
    EXPECT_TRUE(options.json);
    // The changes keep the order of the command line and are not sorted by digit: 0, 9, 5. An
    // empty number, as in "9=", is a valid change.
    ASSERT_EQ(options.changes.size(), 3u);
    EXPECT_EQ(options.changes[0].digit, 0);
    EXPECT_EQ(options.changes[0].number, "0301");
    EXPECT_EQ(options.changes[1].digit, 9);
    EXPECT_EQ(options.changes[1].number, "");
    EXPECT_EQ(options.changes[2].number, "12345678901234567890");

    EXPECT_EQ(parse({"ports"}).command, ToolCommand::Ports);
    // Without --com the port stays 0, which is outside the 1 to 4 a user may give and so can mean
    // "not given".
    EXPECT_EQ(parse({"identify"}).com, 0);
    EXPECT_TRUE(parse({"list", "--help"}).help);
    EXPECT_TRUE(parse({"-h"}).help);
    const ToolOptions serial = parse({"--device", "/dev/ttyACM0", "--baud", "115200", "--verbose", "list"});
    EXPECT_EQ(serial.error, "");
    EXPECT_EQ(serial.device, "/dev/ttyACM0");
    // The index counts the speeds 9600, 19200, 38400, 57600 and 115200 from 0, so 115200 gives 4.
    // As 9600 is index 0, a missing --baud needs the separate value -1.
    EXPECT_EQ(serial.speedIndex, 4);
    EXPECT_TRUE(serial.verbose);
    EXPECT_EQ(parse({"--baud=9600", "list"}).speedIndex, 0);
    EXPECT_EQ(parse({"list"}).speedIndex, -1);
    EXPECT_TRUE(parse({"--status-text", "identify"}).statusText);
    EXPECT_TRUE(parse({"--version"}).version);
}

// The forms users know from other programs' options: one dash or two, the value
// after "=" or as the next argument (whatever it looks like), options after the
// command, and "--" before arguments that begin with a dash.
TEST(ToolOptions, TakesEachFormOfAnOption)
{
    // -windir takes the next argument even though it looks like an option: "--json" becomes the
    // folder, and the json flag comes from the earlier "-json".
    const ToolOptions single = parse({"-com=3", "-json", "-windir", "--json", "list"});
    EXPECT_EQ(single.error, "");
    EXPECT_EQ(single.com, 3);
    EXPECT_TRUE(single.json);
    EXPECT_EQ(single.windowsDirectory, "--json");

    // Blanks around the port and a leading zero are accepted, so " 02 " is port 2. "3=" is still a
    // change of the set command although an option stands between it and "1=2".
    const ToolOptions after = parse({"set", "1=2", "--com", " 02 ", "3=", "--port=COM2=/dev/a=b"});
    EXPECT_EQ(after.error, "");
    EXPECT_EQ(after.com, 2);
    EXPECT_EQ(after.portMaps, std::vector<std::string>{"COM2=/dev/a=b"});
    ASSERT_EQ(after.changes.size(), 2u);
    EXPECT_EQ(after.changes[1].digit, 3);

    // "--windir=" gives an empty value and so does not swallow "list" as its folder.
    EXPECT_EQ(parse({"--com", "+4", "--windir=", "list"}).com, 4);
    // A repeated option replaces its earlier value, unlike --port, which collects all of them.
    EXPECT_EQ(parse({"--windir", "a", "--windir", "b", "list"}).windowsDirectory, "b");
    // After "--" a word with dashes is an ordinary argument, here in the place of the command. A
    // single "-" counts as ordinary even without it.
    EXPECT_EQ(parse({"--", "--json"}).error, "unknown command \"--json\"");
    EXPECT_EQ(parse({"list", "--", "-"}).error, "list takes no arguments");
    EXPECT_EQ(parse({"-"}).error, "unknown command \"-\"");
    EXPECT_TRUE(parse({"list", "-help"}).help);
    // What a number may hold beside digits passes as it is.
    EXPECT_EQ(parse({"set", "0=+49 (30) 1", "1=*31#-0 Ok"}).error, "number 0 holds a parenthesis, which would break "
                                                                   "the adapter's list of numbers");
    // Blanks, "*", "#", "-", "/" and letters pass through unaltered. at(0) throws if the line was
    // refused, so a missing change cannot go unnoticed.
    EXPECT_EQ(parse({"set", "1=*31#-0 Ok", "2= 20/3"}).changes.at(0).number, "*31#-0 Ok");
}

// Compares the whole message, so a row also fixes which complaint wins when several would fit.
TEST_P(RefusedCommandLine, SaysWhy)
{
    EXPECT_EQ(parse(GetParam().args).error, GetParam().error);
}

// For "-x list --y=1 --" the first unknown option is the one reported, but a missing value at the
// end wins over an unknown option before it. An unknown option is named without its value, so
// "--y=1" is told as '--y'. 64000 is refused because speeds must match the list exactly. For
// numbers, text that is not UTF-8 is refused before its content is judged: the valid two-byte and
// three-byte characters for digit 4 get the ASCII message, while a lone 0xE9 gets the UTF-8 one.
// 21 characters are one too many.
INSTANTIATE_TEST_SUITE_P(Lines, RefusedCommandLine, testing::Values(
    RefusedLine{{}, "no command given"},
    RefusedLine{{"lsit"}, "unknown command \"lsit\""},
    RefusedLine{{"list", "extra"}, "list takes no arguments"},
    RefusedLine{{"set"}, "set wants at least one N=NUMBER"},
    RefusedLine{{"--bogus", "list"}, "unknown option '--bogus'"},
    RefusedLine{{"-x", "list", "--y=1", "--"}, "unknown option '-x'"},
    RefusedLine{{"--y=1", "list"}, "unknown option '--y'"},
    RefusedLine{{"---com", "1", "list"}, "unknown option '---com'"},
    RefusedLine{{"list", "--com"}, "missing value after '--com'"},
    RefusedLine{{"--bogus", "list", "-port"}, "missing value after '-port'"},
    RefusedLine{{"--json=yes", "list"}, "unexpected value after '--json'"},
    RefusedLine{{"--help=1"}, "unexpected value after '--help'"},
    RefusedLine{{"--b\x1bx", "list"}, "unknown option '--b?x'"},
    RefusedLine{{"--baud", "4800", "list"}, "--baud wants 9600, 19200, 38400, 57600 or 115200, not \"4800\""},
    RefusedLine{{"--baud", "64000", "list"}, "--baud wants 9600, 19200, 38400, 57600 or 115200, not \"64000\""},
    RefusedLine{{"--device=", "list"}, "--device wants the path of a device"},
    RefusedLine{{"--status-text", "list"}, "--status-text applies to identify only"},
    RefusedLine{{"--status-text", "set", "1=2"}, "--status-text applies to identify only"},
    RefusedLine{{"--status-text", "--json", "identify"}, "--json and --status-text do not go together"},
    RefusedLine{{"--device", "/dev/ttyUSB0", "ports"}, "ports opens no port: --device and --baud do not apply"},
    RefusedLine{{"--com", "", "list"}, "--com wants a port number from 1 to 4, not \"\""},
    RefusedLine{{"--com", "-1", "list"}, "--com wants a port number from 1 to 4, not \"-1\""},
    RefusedLine{{"--com", "0x2", "list"}, "--com wants a port number from 1 to 4, not \"0x2\""},
    RefusedLine{{"--com", "00", "list"}, "--com wants a port number from 1 to 4, not \"00\""},
    RefusedLine{{"--com", "0", "list"}, "--com wants a port number from 1 to 4, not \"0\""},
    RefusedLine{{"--com", "5", "list"}, "--com wants a port number from 1 to 4, not \"5\""},
    RefusedLine{{"--com", "2x", "list"}, "--com wants a port number from 1 to 4, not \"2x\""},
    RefusedLine{{"set", "10=5"}, "\"10=5\" is not N=NUMBER with a digit N from 0 to 9"},
    RefusedLine{{"set", "a=5"}, "\"a=5\" is not N=NUMBER with a digit N from 0 to 9"},
    RefusedLine{{"set", "5"}, "\"5\" is not N=NUMBER with a digit N from 0 to 9"},
    RefusedLine{{"set", "=5"}, "\"=5\" is not N=NUMBER with a digit N from 0 to 9"},
    RefusedLine{{"set", "1=2", "1=3"}, "number 1 is given twice"},
    // A CR or LF would end the write command early and start one of the caller's.
    RefusedLine{{"set", "1=12\rATZ"}, "number 1 holds a control character, which the adapter would take as a command"},
    RefusedLine{{"set", "2=12\nAT&F"}, "number 2 holds a control character, which the adapter would take as a command"},
    RefusedLine{{"set", "3=\x7f"}, "number 3 holds a control character, which the adapter would take as a command"},
    // What the adapter's answers could not carry back as it was written.
    RefusedLine{{"set", "1=x 9.("}, "number 1 holds a parenthesis, which would break the adapter's list of numbers"},
    RefusedLine{{"set", "6=a)b"}, "number 6 holds a parenthesis, which would break the adapter's list of numbers"},
    RefusedLine{{"set", "0=ERROR"}, "number 0 holds \"OK\" or \"ERROR\", which would read as the adapter's answer"},
    RefusedLine{{"set", "0=1OK2"}, "number 0 holds \"OK\" or \"ERROR\", which would read as the adapter's answer"},
    RefusedLine{{"set", "4=\xc3\xa9\xe2\x82\xac"},
                "number 4 holds a character that is not ASCII, which the adapter does not store as it is"},
    RefusedLine{{"set", "0=1", "4=123456789012345678901"},
                "number 4: Please enter no more than 20 characters."},
    // What is typed back shows no control character.
    RefusedLine{{"li\x1bst"}, "unknown command \"li?st\""},
    RefusedLine{{"set", "0=\xe9"}, "\"0=?\" is not UTF-8 text"},
    // Overlong, a surrogate, past U+10FFFF, cut short; what is typed back shows each
    // byte that is no UTF-8 as "?".
    RefusedLine{{"set", "0=\xc0\xb1"}, "\"0=??\" is not UTF-8 text"},
    RefusedLine{{"set", "0=\xed\xa0\x80"}, "\"0=???\" is not UTF-8 text"},
    RefusedLine{{"set", "0=\xf4\x90\x80\x80"}, "\"0=????\" is not UTF-8 text"},
    RefusedLine{{"--windir", "\xe2\x82", "list"}, "\"??\" is not UTF-8 text"}), CaseName());

TEST(ToolOptions, TheHelpFitsIn80ColumnsAndTheVersionNamesTheLicence)
{
    const std::string help = ToolUsageText();
    // Walks the text line by line. end stands on the newline, so end - start is the length without
    // it: 80 passes and 81 fails.
    for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
        end = help.find('\n', start);
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    }
    EXPECT_NE(help.find("3 when the port could not be opened"), std::string::npos);
    // Only the beginning is compared, so more text may follow the licence line.
    EXPECT_EQ(ToolVersionText("1.2").rfind("vemtix-msn 1.2\nLicense MIT: <https://opensource.org/licenses/MIT>.\n", 0), 0u);
}
