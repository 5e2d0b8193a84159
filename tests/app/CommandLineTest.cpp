#include "app/CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, TakesEveryOptionInBothForms)
{
    const CommandLine line = ParseCommandLine({"--driver", "/x/d.so", "--port=COM2=/dev/pts/4",
                                               "--port", "COM1=/dev/ttyUSB0", "--windir=/w",
                                               "--drive-root", "/r", "--headless"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.driverPath, "/x/d.so");
    EXPECT_EQ(line.ports, (std::vector<std::string>{"COM2=/dev/pts/4", "COM1=/dev/ttyUSB0"}));
    EXPECT_EQ(line.windowsDirectory, "/w");
    EXPECT_EQ(line.driveRoot, "/r");
    EXPECT_TRUE(line.headless);
    EXPECT_EQ(line.remainingText, "");
}

TEST(CommandLine, PathsThatAreNoValidTextKeepTheirBytes)
{
    const CommandLine line = ParseCommandLine({"--windir", "/w/caf\xE9", "--drive-root=/r/\xFF\xFE", "\xE9t\xE9"});
    EXPECT_EQ(line.windowsDirectory, "/w/caf\xE9");
    EXPECT_EQ(line.driveRoot, "/r/\xFF\xFE");
    EXPECT_EQ(line.remainingText, "\xE9t\xE9");
}

TEST(CommandLine, TextLeftAfterTheOptionsIsKept)
{
    EXPECT_EQ(ParseCommandLine({"--headless", "min", "now"}).remainingText, "min now");
    EXPECT_EQ(ParseCommandLine({"--", "--help"}).remainingText, "--help");
    EXPECT_FALSE(ParseCommandLine({"--", "--help"}).help);
}

TEST(CommandLine, RefusesWhatItCannotUse)
{
    EXPECT_EQ(ParseCommandLine({"--driver"}).error, "Missing value after '--driver'");
    EXPECT_EQ(ParseCommandLine({"--frobnicate"}).error, "Unknown option 'frobnicate'");
    EXPECT_EQ(ParseCommandLine({"min", "-x"}).error, "Unknown option 'x'");
}

// The first look, before Qt has taken its own options out.
TEST(CommandLine, QtsOwnOptionsLeaveHelpVersionAndHeadlessAlone)
{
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
