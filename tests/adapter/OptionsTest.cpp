#include "adapter/Options.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace {

TEST(Options, TakesEveryOptionInBothForms)
{
    const ParsedOptions parsed = ParseOptions({"--link", "L", "--state=S", "--transcript", "T",
        "--ident", "V 1", "--echo-off", "--silent", "--noise", "--babble", "--error", "ATI1", "--error=AT&Z3=1",
        "--byte-delay", "5", "--seed", "18446744073709551615", "--hangup-after=2", "--conf-delay=60000",
        "--drop-conf"});
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_EQ(o.linkPath, "L");
    EXPECT_EQ(o.statePath, "S");
    EXPECT_EQ(o.transcriptPath, "T");
    EXPECT_EQ(o.ident, "V 1");
    EXPECT_TRUE(o.echoOff && o.silent && o.noise && o.babble);
    EXPECT_EQ(o.errorCommands, (std::vector<std::string>{"ATI1", "AT&Z3=1"}));
    EXPECT_EQ(o.byteDelayMs, 5u);
    EXPECT_EQ(o.seed, 18446744073709551615u);
    EXPECT_EQ(o.hangupAfter, 2u);
    EXPECT_EQ(o.confDelayMs, 60000u);
    EXPECT_TRUE(o.dropConf);
    EXPECT_FALSE(parsed.help);
}

TEST(Options, TakesTheNetworksNumbersAndCalls)
{
    const ParsedOptions parsed = ParseOptions({"--number", "104=busy", "--number=100=reject:34", "--incoming",
                                               "555:200:1500", "--control", "C", "--network-log=N"});
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_EQ(o.network.Find("104")->kind, FarEnd::Busy);
    EXPECT_EQ(o.network.Find("100")->kind, FarEnd::Reject);
    EXPECT_EQ(o.network.Find("100")->cause, 34);
    EXPECT_EQ(o.network.Find("102")->kind, FarEnd::Ring) << "a default stays";
    EXPECT_FALSE(o.network.Find("105").has_value());
    ASSERT_EQ(o.incoming.size(), 1u);
    EXPECT_EQ(o.incoming[0].call.from, "555");
    EXPECT_EQ(o.incoming[0].call.to, "200");
    EXPECT_EQ(o.incoming[0].call.data, "hello from 555");
    EXPECT_EQ(o.incoming[0].afterMs, 1500u);
    EXPECT_EQ(o.controlPath, "C");
    EXPECT_EQ(o.networkLogPath, "N");
}

TEST(Options, DefaultsAndHelp)
{
    const ParsedOptions parsed = ParseOptions({"--help"});
    EXPECT_TRUE(parsed.help);
    EXPECT_EQ(parsed.options.ident, "ta-sim ISDN TA V1.0");
    EXPECT_EQ(parsed.options.hangupAfter, 0u);
    EXPECT_FALSE(parsed.options.seed.has_value());
    EXPECT_EQ(parsed.options.confDelayMs, 0u);
    EXPECT_FALSE(parsed.options.dropConf);
}

TEST(Options, SpeakAsTheOtherProgramsDo)
{
    EXPECT_TRUE(ParseOptions({"-h"}).help);
    EXPECT_TRUE(ParseOptions({"--version"}).version);
    EXPECT_EQ(ParseOptions({"--x=1"}).error, "unknown option '--x'");
    EXPECT_EQ(ParseOptions({"--state"}).error, "missing value after '--state'");
    EXPECT_EQ(ParseOptions({"--silent=1"}).error, "unexpected value after '--silent'");
    EXPECT_EQ(VersionText("1.2").rfind("ta-sim 1.2\nLicense MIT: <https://opensource.org/licenses/MIT>.\n", 0), 0u);
    const std::string help = UsageText();
    for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
        end = help.find('\n', start);
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    }
}

class BadOptionsTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptionsTest, GiveOneLineOfError)
{
    const std::string error = ParseOptions(GetParam()).error;
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadOptionsTest, testing::Values(
    std::vector<std::string>{"--bogus"},
    std::vector<std::string>{"extra"},
    std::vector<std::string>{"--state"},
    std::vector<std::string>{"--byte-delay", "x"},
    std::vector<std::string>{"--byte-delay", "-1"},
    std::vector<std::string>{"--byte-delay", "10001"},
    std::vector<std::string>{"--hangup-after", "0"},
    std::vector<std::string>{"--conf-delay", "60001"},
    std::vector<std::string>{"--seed", "18446744073709551616"},
    std::vector<std::string>{"--silent=yes"},
    std::vector<std::string>{"--number", "104"},
    std::vector<std::string>{"--number", "=echo"},
    std::vector<std::string>{"--number", "10a=echo"},
    std::vector<std::string>{"--number", "104=answer"},
    std::vector<std::string>{"--number", "104=reject:0"},
    std::vector<std::string>{"--number", "104=reject:128"},
    std::vector<std::string>{"--incoming", "555:200"},
    std::vector<std::string>{"--incoming", "555:20x:10"},
    std::vector<std::string>{"--incoming", ":200:10"},
    std::vector<std::string>{"--incoming", "555:200:86400001"}), CaseName());

} // namespace
