#include "adapter/CapiSession.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace std::string_literals;

namespace {

// A message with the given header fields; its length field counts `parameters` too.
std::string Message(std::uint16_t application, std::uint8_t command, std::uint8_t subcommand,
                    std::uint16_t number, const std::string& parameters = "")
{
    const std::size_t length = CapiSession::kHeaderLength + parameters.size();
    std::string bytes;
    for (const std::size_t word : {length, std::size_t{application}}) {
        bytes += static_cast<char>(word & 0xFF);
        bytes += static_cast<char>(word >> 8);
    }
    bytes += static_cast<char>(command);
    bytes += static_cast<char>(subcommand);
    bytes += static_cast<char>(number & 0xFF);
    bytes += static_cast<char>(number >> 8);
    return bytes + parameters;
}

std::string Request(std::uint16_t application, std::uint8_t command, std::uint16_t number,
                    const std::string& parameters = "")
{
    return Message(application, command, 0x00, number, parameters);
}

std::string Confirmation(std::uint16_t application, std::uint8_t command, std::uint16_t number)
{
    return Message(application, command, 0x01, number, "\0\0"s);
}

struct Row {
    const char* name;
    std::string input;
    std::string sent;
    std::string events; // one letter per event, in order: C confirmation, E escape
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class FramingTest : public testing::TestWithParam<Row> {};

TEST_P(FramingTest, SendsTheConfirmationsAndSeesTheEscape)
{
    CapiSession session;
    std::string sent;
    std::string events;
    for (char byte : GetParam().input) {
        switch (session.Feed(byte, sent)) {
        case CapiSession::Event::None:
            break;
        case CapiSession::Event::Confirmation:
            events += 'C';
            break;
        case CapiSession::Event::Escape:
            events += 'E';
            break;
        }
    }
    EXPECT_EQ(sent, GetParam().sent);
    EXPECT_EQ(events, GetParam().events);
}

const std::string kListen = Request(0x1234, 0x05, 0x5678, "\x01\x02\x03\x04"s);
const std::string kDataB3 = Request(2, 0x86, 0xFFFF, std::string(20, 'd'));
const std::string kLongest = Request(3, 0x02, 7, std::string(CapiSession::kMaxLength - 8, '\xff'));
// A length of 181, then what would be a request if that length were allowed; no two
// bytes after the first make a length of 8..180.
const std::string k181 = Request(4, 0x02, 0x0909, std::string(CapiSession::kMaxLength - 7, '\xff'));

INSTANTIATE_TEST_SUITE_P(Rows, FramingTest, testing::Values(
    Row{"RequestAnsweredByteForByte", "\x0c\x00\x34\x12\x05\x00\x78\x56\x01\x02\x03\x04"s,
        "\x0a\x00\x34\x12\x05\x01\x78\x56\x00\x00"s, "C"},
    Row{"HeaderOnlyRequest", Request(1, 0x07, 0), Confirmation(1, 0x07, 0), "C"},
    Row{"OtherSubcommandsNotAnswered",
        Message(1, 0x02, 0x01, 1, "\0\0"s) + Message(1, 0x02, 0x02, 2, "xyz") + Message(1, 0x02, 0x03, 3)
            + Message(1, 0x02, 0x04, 4),
        "", ""},
    Row{"TwoMessagesInOneChunk", kListen + kDataB3,
        Confirmation(0x1234, 0x05, 0x5678) + Confirmation(2, 0x86, 0xFFFF), "CC"},
    Row{"BadLengthsResynchronise", "\x07\x00\xb5\x00\xff"s + kListen, Confirmation(0x1234, 0x05, 0x5678), "C"},
    Row{"Longest", kLongest + kListen, Confirmation(3, 0x02, 7) + Confirmation(0x1234, 0x05, 0x5678), "CC"},
    Row{"Length181Skipped", k181 + kListen, Confirmation(0x1234, 0x05, 0x5678), "C"},
    Row{"EscapeDropsAPartMessage", kDataB3.substr(0, 10) + "ATCM0\r" + kListen,
        Confirmation(0x1234, 0x05, 0x5678), "EC"},
    Row{"EscapeWinsOverTheMessageItEnds", Request(1, 0x05, 1, "ATCM0\r"), "", "E"},
    Row{"EscapeAcrossMessages", Request(1, 0x05, 1, "ATC") + "M0\r", Confirmation(1, 0x05, 1), "CE"},
    Row{"EscapeIsExactBytes", "atcm0\rATCM0\n\r", "", ""}),
    CaseName());

TEST(CapiSession, ConfirmsOnTheLastByteOfARequestOnly)
{
    CapiSession session;
    std::string sent;
    for (std::size_t i = 0; i + 1 < kDataB3.size(); ++i)
        ASSERT_EQ(session.Feed(kDataB3[i], sent), CapiSession::Event::None) << i;
    EXPECT_EQ(sent, "");
    EXPECT_EQ(session.Feed(kDataB3.back(), sent), CapiSession::Event::Confirmation);
    EXPECT_EQ(sent, Confirmation(2, 0x86, 0xFFFF));
}

TEST(CapiSession, ResetDropsAPartMessage)
{
    CapiSession session;
    std::string sent;
    for (char byte : kDataB3.substr(0, 10) + "ATCM")
        session.Feed(byte, sent);
    session.Reset();
    for (char byte : "0\r"s + kListen)
        session.Feed(byte, sent);
    EXPECT_EQ(sent, Confirmation(0x1234, 0x05, 0x5678));
}

} // namespace
