// A recorded session taken apart into commands and their answers, and played back.
#include "adapter/Replay.h"

#include <gtest/gtest.h>

namespace {

std::string feed(ReplaySession& session, const std::string& bytes, int& answered)
{
    std::string out;
    for (const char byte : bytes)
        answered += session.Feed(byte, out) ? 1 : 0;
    return out;
}

} // namespace

TEST(Replay, TakesEachCommandWithTheBytesSentAfterIt)
{
    std::vector<ReplayExchange> exchanges;
    std::string error;
    ASSERT_TRUE(ParseReplay("# made by hand\n"
                            "vemtix-msn: a message in between\n"
                            "> \\x10h\n"            // before any command: nobody's answer
                            "0 COM3 < AT\\rAT\n"    // two commands across two lines
                            "5 COM3 > AT\\r\\r\\nOK\\r\\n\n"
                            "< I1\\r\\n\n"
                            "> \\r\\nV1 \\\\ \\x7F\\r\\n\n"
                            "> OK\\r\\n\n",
                            exchanges, error))
        << error;
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].command, "AT");
    EXPECT_EQ(exchanges[0].answer, "AT\r\r\nOK\r\n");
    EXPECT_EQ(exchanges[1].command, "ATI1");
    EXPECT_EQ(exchanges[1].answer, "\r\nV1 \\ \x7F\r\nOK\r\n");

    EXPECT_FALSE(ParseReplay("0 COM3 AT\\r\n", exchanges, error));
    EXPECT_EQ(error, "line 1 is not \"[TIME [PORT]] < BYTES\" or \"... > BYTES\"");
    EXPECT_FALSE(ParseReplay("# fine\n< AT\\q\n", exchanges, error));
    EXPECT_EQ(error.find("line 2 "), 0u);
}

TEST(Replay, AnswersInTheRecordedOrderAndRefusesWhatItDoesNotHold)
{
    ReplaySession session({{"AT", "\r\nOK\r\n"}, {"AT&Z?", "\r\nlist\r\nOK\r\n"}, {"AT", "\r\nSECOND\r\n"}});
    int answered = 0;
    EXPECT_EQ(feed(session, "AT\r\n", answered), "\r\nOK\r\n");
    EXPECT_EQ(feed(session, "ATZ\r", answered), "\r\nERROR\r\n");
    // The second "AT" gets the second recorded answer; what was answered stays behind.
    EXPECT_EQ(feed(session, "AT\r", answered), "\r\nSECOND\r\n");
    EXPECT_EQ(feed(session, "AT&Z?\r", answered), "\r\nERROR\r\n");
    EXPECT_EQ(answered, 4);
}
