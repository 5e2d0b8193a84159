#include "adapter/CapiSession.h"
#include "capi11/MessageTable.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace std::string_literals;

namespace {

// A message with the given header fields; its length field counts `parameters` too.
std::string Message(std::uint16_t application, std::uint8_t command, std::uint8_t subcommand,
                    std::uint16_t number, const std::string& parameters = "")
{
    const std::size_t length = CAPI11_HEADER_SIZE + parameters.size();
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

// A DATA_B3_REQ of NCCI 0x0101 with `data` after it, its Data field the offset.
std::string DataB3(std::uint16_t number, const std::string& data)
{
    const auto length = static_cast<char>(data.size() & 0xFF);
    const auto high = static_cast<char>(data.size() >> 8);
    return Request(1, 0x86, number, "\x01\x01"s + length + high + "\x13\0\0\0\x07\0\0"s) + data;
}

struct Row {
    const char* name;
    std::string input;
    std::string framed; // the messages framed, each followed by "|"
    std::string events; // one letter per event, in order: M message, E escape
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class FramingTest : public testing::TestWithParam<Row> {};

// The events and framed messages of `input`; `inBulk` takes each run of B3 data
// with TakeData, as ta-sim does, and the rest byte by byte.
void Frame(const std::string& input, bool inBulk, std::string& framed, std::string& events)
{
    CapiSession session;
    for (std::size_t at = 0; at < input.size(); ++at) {
        if (const std::size_t data = inBulk ? session.DataBytesAhead() : 0; data > 0) {
            // More than the data, to show that TakeData keeps to it.
            session.TakeData(std::string_view(input).substr(at));
            at += data;
            if (at >= input.size())
                break;
        }
        switch (session.Feed(input[at])) {
        case CapiSession::Event::None:
            break;
        case CapiSession::Event::Message:
            events += 'M';
            framed += session.Message() + "|";
            break;
        case CapiSession::Event::Escape:
            events += 'E';
            break;
        }
    }
}

TEST_P(FramingTest, FramesTheMessagesAndSeesTheEscape)
{
    for (const bool inBulk : {false, true}) {
        std::string framed;
        std::string events;
        Frame(GetParam().input, inBulk, framed, events);
        EXPECT_EQ(framed, GetParam().framed) << (inBulk ? "data in bulk" : "byte by byte");
        EXPECT_EQ(events, GetParam().events) << (inBulk ? "data in bulk" : "byte by byte");
    }
}

const std::string kListen = Request(0x1234, 0x05, 0x5678, "\x01\x02\x03\x04"s);
const std::string kDataB3 = DataB3(0xFFFF, std::string(11, 'd'));
const std::string kLongest = Request(3, 0x02, 7, std::string(CAPI11_MAX_LENGTH - 8, '\xff'));
// A length of 181, then what would be a request if that length were allowed; no two
// bytes after the first make a length of 8..180.
const std::string k181 = Request(4, 0x02, 0x0909, std::string(CAPI11_MAX_LENGTH - 7, '\xff'));

const std::string kData = DataB3(9, "ATCM0\r and more");

INSTANTIATE_TEST_SUITE_P(Rows, FramingTest, testing::Values(
    Row{"OneRequest", kListen, kListen + "|", "M"},
    Row{"EverySubcommandFramed",
        Message(1, 0x02, 0x01, 1, "\0\0"s) + Message(1, 0x02, 0x02, 2, "xyz") + Message(1, 0x02, 0x03, 3),
        Message(1, 0x02, 0x01, 1, "\0\0"s) + "|" + Message(1, 0x02, 0x02, 2, "xyz") + "|" + Message(1, 0x02, 0x03, 3) +
            "|",
        "MMM"},
    Row{"TwoMessagesInOneChunk", kListen + kDataB3, kListen + "|" + kDataB3 + "|", "MM"},
    Row{"BadLengthsResynchronise", "\x07\x00\xb5\x00\xff"s + kListen, kListen + "|", "M"},
    Row{"Longest", kLongest + kListen, kLongest + "|" + kListen + "|", "MM"},
    Row{"Length181Skipped", k181 + kListen, kListen + "|", "M"},
    Row{"DataFollowsItsMessage", DataB3(1, "x") + kListen, DataB3(1, "x") + "|" + kListen + "|", "MM"},
    Row{"DataMayHoldTheEscape", kData + kListen, kData + "|" + kListen + "|", "MM"},
    Row{"EscapeDropsAPartMessage", kDataB3.substr(0, 10) + "ATCM0\r" + kListen, kListen + "|", "EM"},
    Row{"EscapeInsideTheHeaderOfDataWins", kData.substr(0, 12) + "ATCM0\r" + kListen, kListen + "|", "EM"},
    Row{"EscapeWinsOverTheMessageItEnds", Request(1, 0x05, 1, "ATCM0\r"), "", "E"},
    Row{"EscapeAcrossMessages", Request(1, 0x05, 1, "ATC") + "M0\r", Request(1, 0x05, 1, "ATC") + "|", "ME"},
    Row{"EscapeIsExactBytes", "atcm0\rATCM0\n\r", "", ""}),
    CaseName());

TEST(CapiSession, FramesOnTheLastByteOfTheDataOnly)
{
    CapiSession session;
    const std::string data = DataB3(3, std::string(2048, 'd'));
    for (std::size_t i = 0; i + 1 < data.size(); ++i)
        ASSERT_EQ(session.Feed(data[i]), CapiSession::Event::None) << i;
    EXPECT_EQ(session.Feed(data.back()), CapiSession::Event::Message);
    EXPECT_EQ(session.Message(), data);
}

TEST(CapiSession, DataAheadIsAllButTheLastByteOfTheData)
{
    CapiSession session;
    const std::string data = DataB3(3, std::string(2048, 'd'));
    const std::size_t header = data.size() - 2048;
    for (std::size_t i = 0; i < header; ++i) {
        EXPECT_EQ(session.DataBytesAhead(), 0u) << i;
        session.Feed(data[i]);
    }
    EXPECT_EQ(session.DataBytesAhead(), 2047u);
    session.TakeData(std::string_view(data).substr(header, 1000));
    EXPECT_EQ(session.DataBytesAhead(), 1047u);
    session.TakeData(std::string_view(data).substr(header + 1000));
    EXPECT_EQ(session.DataBytesAhead(), 0u);
    EXPECT_EQ(session.Feed(data.back()), CapiSession::Event::Message);
    EXPECT_EQ(session.Message(), data);
    EXPECT_EQ(session.DataBytesAhead(), 0u);
}

TEST(CapiSession, ResetDropsAPartMessage)
{
    CapiSession session;
    for (char byte : kDataB3.substr(0, 10) + "ATCM")
        session.Feed(byte);
    session.Reset();
    std::string framed;
    for (char byte : "0\r"s + kListen)
        if (session.Feed(byte) == CapiSession::Event::Message)
            framed += session.Message();
    EXPECT_EQ(framed, kListen);
}

} // namespace
