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

TEST(CommandLine, TextLeftAfterTheOptionsIsKept)
{
    EXPECT_EQ(ParseCommandLine({"--headless", "min", "now"}).remainingText, "min now");
    EXPECT_EQ(ParseCommandLine({"--", "--help"}).remainingText, "--help");
    EXPECT_FALSE(ParseCommandLine({"--", "--help"}).help);
}

TEST(CommandLine, RefusesWhatItCannotUse)
{
    EXPECT_EQ(ParseCommandLine({"--driver"}).error, "option --driver needs a value");
    EXPECT_EQ(ParseCommandLine({"--frobnicate"}).error, "unknown option --frobnicate");
}

TEST(CommandLine, HeadlessIsFoundBeforeQtStarts)
{
    char program[] = "vemtix";
    char headless[] = "--headless";
    char dashes[] = "--";
    char* withIt[] = {program, headless};
    char* afterDashes[] = {program, dashes, headless};
    EXPECT_TRUE(WantsHeadless(2, withIt));
    EXPECT_FALSE(WantsHeadless(3, afterDashes));
}
