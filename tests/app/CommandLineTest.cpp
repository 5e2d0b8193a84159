/*
 * Feeds argument lists, without a program name, to the parser and checks the fields of its result,
 * then the help and version texts. Trouble is reported through the error string, which is empty on
 * success, and words that are no options are gathered into one remaining text.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, TakesEveryOptionInBothForms)
{
    const CommandLine line = ParseCommandLine({"--driver", "/x/d.so", "--port=COM2=/dev/pts/4",
                                               "--port", "COM1=/dev/ttyUSB0", "--windir=/w",
                                               "--drive-root", "/r", "--headless"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.driverPath, "/x/d.so");
    // Repeated ports add up in the order typed, and only the first equals sign ends the option
    // name: --port=COM2=/dev/pts/4 leaves COM2=/dev/pts/4.
    EXPECT_EQ(line.ports, (std::vector<std::string>{"COM2=/dev/pts/4", "COM1=/dev/ttyUSB0"}));
    EXPECT_EQ(line.windowsDirectory, "/w");
    EXPECT_EQ(line.driveRoot, "/r");
    EXPECT_TRUE(line.headless);
    EXPECT_EQ(line.remainingText, "");
}

TEST(CommandLine, PathsThatAreNoValidTextKeepTheirBytes)
{
    // These bytes are not valid UTF-8, so a trip through a Unicode string would replace them and
    // the path would name another file.
    const CommandLine line = ParseCommandLine({"--windir", "/w/caf\xE9", "--drive-root=/r/\xFF\xFE", "\xE9t\xE9"});
    EXPECT_EQ(line.windowsDirectory, "/w/caf\xE9");
    EXPECT_EQ(line.driveRoot, "/r/\xFF\xFE");
    EXPECT_EQ(line.remainingText, "\xE9t\xE9");
}

TEST(CommandLine, TextLeftAfterTheOptionsIsKept)
{
    EXPECT_EQ(ParseCommandLine({"--headless", "min", "now"}).remainingText, "min now");
    // The double dash ends the options and is dropped, so --help is plain text here and the help
    // flag stays false.
    EXPECT_EQ(ParseCommandLine({"--", "--help"}).remainingText, "--help");
    EXPECT_FALSE(ParseCommandLine({"--", "--help"}).help);
}

// An unknown option is named as it was typed, without its value.
TEST(CommandLine, RefusesWhatItCannotUse)
{
    EXPECT_EQ(ParseCommandLine({"--driver"}).error, "missing value after '--driver'");
    EXPECT_EQ(ParseCommandLine({"--frobnicate"}).error, "unknown option '--frobnicate'");
    EXPECT_EQ(ParseCommandLine({"--x=1"}).error, "unknown option '--x'");
    EXPECT_EQ(ParseCommandLine({"min", "-x"}).error, "unknown option '-x'");
    EXPECT_EQ(ParseCommandLine({"---"}).error, "unknown option '---'");
}

TEST(CommandLine, HelpFitsEightyColumnsAndVersionHasTheGnuForm)
{
    const std::string help = UsageText("vemtix");
    std::size_t start = 0;
    // The length leaves out the line feed. After the last one start stands just past it, which
    // equals the size only if no unfinished line follows.
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    EXPECT_EQ(start, help.size()) << "the help does not end with a line feed";

    const std::string version = VersionText("vemtix", "1.2");
    EXPECT_EQ(version.rfind("vemtix 1.2\nLicense MIT: <https://opensource.org/licenses/MIT>.\n", 0), 0u) << version;
    EXPECT_EQ(version.back(), '\n');
}

// The first look, before Qt has taken its own options out.
TEST(CommandLine, QtsOwnOptionsLeaveHelpVersionAndHeadlessAlone)
{
    // There is an h in -platformtheme, so reading a single-dash word letter by letter would set
    // help.
    const CommandLine withQt = ParseCommandLine({"-platform", "xcb", "-platformtheme", "gtk3", "--headless"});
    EXPECT_TRUE(withQt.headless);
    EXPECT_FALSE(withQt.help) << "a Qt option was read as letters, -h among them";
    EXPECT_TRUE(ParseCommandLine({"-reverse", "-h"}).help);
    EXPECT_TRUE(ParseCommandLine({"-style", "fusion", "--version"}).version);
    EXPECT_FALSE(ParseCommandLine({"--", "--headless"}).headless);
    // A value is a value, whatever it looks like.
    const CommandLine valued = ParseCommandLine({"--driver", "--help"});
    EXPECT_FALSE(valued.help);
    EXPECT_EQ(valued.driverPath, "--help");
}
