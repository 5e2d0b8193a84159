// The controller as a plain class: messages in, messages out, each read back through
// the message table and shown as "NAME field value ..." so that a whole exchange
// reads as a list.
#include "adapter/CapiController.h"
#include "adapter/NumberStore.h"
#include "capi11/MessageTable.h"
#include "tests/support/CaseName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;
using testing::ElementsAre;

namespace {

using Clock = CapiController::Clock;
using Field = std::pair<const char*, std::uint32_t>;

// A message of application `app` with the fields given, the rest 0 or empty.
std::string Msg(std::uint16_t app, std::uint8_t command, std::uint8_t subcommand, std::initializer_list<Field> fields,
                const std::string& party = "", const std::string& data = "")
{
    // Every request carries the number 0x0042, which Show later expects back in each confirmation.
    capi11_message message;
    capi11_init(&message, app, command, subcommand, 0x0042);
    // A field the message does not have makes capi11_set answer something other than 1, so a
    // misspelt name fails here instead of quietly sending a 0.
    for (const auto& [name, value] : fields)
        EXPECT_EQ(capi11_set(&message, name, value), 1) << name;
    if (!party.empty())
        capi11_set_struct(&message, command == CAPI11_CONNECT ? "called_party" : "calling_party", party.data(),
                          static_cast<std::uint8_t>(party.size()));
    // Encoded into the largest buffer a message can need, then cut to the length the encoder
    // returns, because the B3 data must follow directly behind the last parameter.
    std::string bytes(CAPI11_MAX_LENGTH, '\0');
    bytes.resize(capi11_encode(&message, bytes.data(), bytes.size()));
    // Byte 12 is the low byte of the data field: 8 header bytes, then ncci and data_length with
    // two each. It gets the message's own length, the offset at which the data starts. The upper
    // three bytes stay 0, which holds as long as the message is shorter than 256 bytes.
    if (command == CAPI11_DATA_B3 && subcommand == CAPI11_REQ)
        bytes[12] = static_cast<char>(bytes.size());
    // The data is not counted in the length the header states; a reader finds it as whatever lies
    // beyond that length.
    return bytes + data;
}

// "CONNECT_CONF app 1 plci 0x0001 info 0x0000", with " data 'abc'" for B3 data.
std::string Show(const CapiController::Outgoing& out)
{
    capi11_message message;
    // The name and the application are shown even when the parameters could not be decoded, so the
    // result is kept and looked at only after them.
    const capi11_result read = capi11_decode(out.bytes.data(), out.bytes.size(), &message);
    char name[48];
    capi11_message_name(message.command, message.subcommand, name, sizeof name);
    std::string text = std::string(name) + " app " + std::to_string(message.app_id);
    // An answer that is no decodable message is told by its size alone, as in "GET_PARAMS_CONF app
    // 1 of 10 bytes".
    if (read != CAPI11_DECODED)
        return text + " of " + std::to_string(out.bytes.size()) + " bytes";
    char fields[256];
    capi11_format_parameters(&message, fields, sizeof fields);
    text += std::string(" ") + fields;
    // Taken by count and not as a C string, so data holding a NUL is shown whole.
    if (out.bytes.size() > message.length)
        text += " data '" + out.bytes.substr(message.length) + "'";
    // Confirmations answer a request and carry its number; the controller's own count
    // from 0x8000.
    if (out.confirmation != (message.subcommand == CAPI11_CONF) ||
        (out.confirmation ? message.number != 0x0042 : (message.number & 0x8000) == 0))
        text += " (numbered wrongly)";
    // A wrong number or a wrong confirmation flag has by now added a suffix that no expected text
    // contains, so the comparison in the test fails without a check of its own.
    return text;
}

// Runs one controller on a clock that stands still until Advance moves it, so waiting times can be
// tested to the millisecond. Take, Offer and Advance each return only the messages that this one
// call brought out, in their order. The adapter it sets up has the MSN "200" at EAZ 3 and a far
// end 104 that rejects with cause 34.
class Controller {
public:
    Controller() : m_controller(m_numbers, m_network)
    {
        // The store is filled after the controller was built on it; the tests that expect MSN 200
        // rely on the controller reading the store as it is at the time of a call.
        m_numbers.Set(3, "200");
        std::string error;
        m_network.Set("104=reject:34", error);
    }

    std::vector<std::string> Take(const std::string& frame)
    {
        std::vector<CapiController::Outgoing> out;
        m_controller.Take(frame, m_now, out);
        return Shown(out);
    }

    std::vector<std::string> Offer(const std::string& from, const std::string& to, const std::string& data = "hi")
    {
        std::vector<CapiController::Outgoing> out;
        m_controller.Offer(IncomingCall{from, to, data}, m_now, out);
        return Shown(out);
    }

    std::vector<std::string> Advance(std::chrono::milliseconds by)
    {
        // The clock moves first, so the tick sees the new time. One large step gives a single
        // tick, not one for each millisecond.
        m_now += by;
        std::vector<CapiController::Outgoing> out;
        m_controller.Tick(m_now, out);
        return Shown(out);
    }

    CapiController& Get() { return m_controller; }
    Clock::time_point Now() const { return m_now; }

private:
    static std::vector<std::string> Shown(const std::vector<CapiController::Outgoing>& out)
    {
        std::vector<std::string> shown;
        for (const auto& message : out)
            shown.push_back(Show(message));
        return shown;
    }

    // The number store and the network must stay declared before the controller: members are built
    // in this order, and the controller's constructor is given both.
    NumberStore m_numbers;
    SimulatedNetwork m_network;
    CapiController m_controller;
    Clock::time_point m_now{};
};

std::string Connect(const std::string& number, std::uint16_t app = 1, char eaz = '0')
{
    // The number goes out behind a leading byte 0x81, which comes back in the connected party:
    // "100" is shown as 81 31 30 30. The EAZ is sent as its digit character, '0' being 0x30, not
    // as the value 0.
    return Msg(app, CAPI11_CONNECT, CAPI11_REQ, {{"b_channel", 0x83}, {"service", 7}, {"eaz", eaz}}, "\x81" + number);
}

// Takes one outgoing call through its whole life: connected, protocols chosen, B3 up, one block
// echoed, then cleared from the inside out. Each step uses the PLCI or NCCI that an earlier
// confirmation handed out.
TEST(CapiController, CallsTheEchoNumberAndGetsEveryBlockBack)
{
    Controller c;
    EXPECT_THAT(c.Take(Connect("100")),
                ElementsAre("CONNECT_CONF app 1 plci 0x0001 info 0x0000",
                            "CONNECT_ACTIVE_IND app 1 plci 0x0001 connected_party 81 31 30 30"));
    EXPECT_THAT(c.Take(Msg(1, CAPI11_CONNECT_ACTIVE, CAPI11_RESP, {{"plci", 1}})), ElementsAre());
    EXPECT_THAT(c.Take(Msg(1, CAPI11_SELECT_B2_PROTOCOL, CAPI11_REQ, {{"plci", 1}, {"b2_protocol", 1}})),
                ElementsAre("SELECT_B2_PROTOCOL_CONF app 1 plci 0x0001 info 0x0000"));
    EXPECT_THAT(c.Take(Msg(1, CAPI11_SELECT_B3_PROTOCOL, CAPI11_REQ, {{"plci", 1}, {"b3_protocol", 4}})),
                ElementsAre("SELECT_B3_PROTOCOL_CONF app 1 plci 0x0001 info 0x0000"));
    EXPECT_THAT(c.Take(Msg(1, CAPI11_CONNECT_B3, CAPI11_REQ, {{"plci", 1}})),
                ElementsAre("CONNECT_B3_CONF app 1 plci 0x0001 ncci 0x0101 info 0x0000",
                            "CONNECT_B3_ACTIVE_IND app 1 ncci 0x0101 ncpi -"));
    EXPECT_THAT(c.Take(Msg(1, CAPI11_CONNECT_B3_ACTIVE, CAPI11_RESP, {{"ncci", 0x0101}})), ElementsAre());
    // The s suffix keeps the NUL inside the block. Block number 9 returns only in the
    // confirmation; the echoed block is numbered by the controller itself, from 0. Its data field
    // 0x13 is 19, the length of the indication: 8 header bytes and 2 + 2 + 4 + 1 + 2 of
    // parameters.
    EXPECT_THAT(c.Take(Msg(1, CAPI11_DATA_B3, CAPI11_REQ, {{"ncci", 0x0101}, {"data_length", 3}, {"block_number", 9}},
                           "", "a\0c"s)),
                ElementsAre("DATA_B3_CONF app 1 ncci 0x0101 block_number 0x09 info 0x0000",
                            "DATA_B3_IND app 1 ncci 0x0101 data_length 0x0003 data 0x00000013 block_number 0x00 "
                            "flags 0x0000 data '"s + "a\0c"s + "'"));
    EXPECT_THAT(c.Take(Msg(1, CAPI11_DATA_B3, CAPI11_RESP, {{"ncci", 0x0101}})), ElementsAre());
    // Clearing the call clears its B3 connection first.
    EXPECT_THAT(c.Take(Msg(1, CAPI11_DISCONNECT, CAPI11_REQ, {{"plci", 1}})),
                ElementsAre("DISCONNECT_CONF app 1 plci 0x0001 info 0x0000",
                            "DISCONNECT_B3_IND app 1 ncci 0x0101 info 0x0000 ncpi -"));
    // The call's own DISCONNECT_IND is held back until the application has acknowledged the end of
    // the B3 connection.
    EXPECT_THAT(c.Take(Msg(1, CAPI11_DISCONNECT_B3, CAPI11_RESP, {{"ncci", 0x0101}})),
                ElementsAre("DISCONNECT_IND app 1 plci 0x0001 info 0x0000"));
    EXPECT_THAT(c.Take(Msg(1, CAPI11_DISCONNECT, CAPI11_RESP, {{"plci", 1}})), ElementsAre());
    // Taking the events also empties the list, so a later look shows only what happened since.
    EXPECT_THAT(c.Get().TakeEvents(), ElementsAre("call to 100 from EAZ 0 (no MSN stored)", "call to 100: answered",
                                                  "call to 100: cleared by application 1"));
    // The PLCI is free again.
    EXPECT_EQ(c.Take(Connect("100")).front(), "CONNECT_CONF app 1 plci 0x0001 info 0x0000");
}

// One called number with all the messages the caller gets for it, and the event that ends the log
// of the attempt.
struct FarEndRow {
    const char* name;
    const char* number;
    std::vector<std::string> answer;
    const char* event;
};

// GoogleTest finds this overload by the row's type and prints the name in a failure, where it
// would otherwise dump the row's bytes.
void PrintTo(const FarEndRow& row, std::ostream* os)
{
    *os << row.name;
}

class FarEndTest : public testing::TestWithParam<FarEndRow> {};

TEST_P(FarEndTest, AnswersTheCallAsTheNetworkWould)
{
    Controller c;
    EXPECT_EQ(c.Take(Connect(GetParam().number)), GetParam().answer);
    // Only the end of the first event is compared, as its beginning repeats the number called,
    // which differs from row to row.
    EXPECT_THAT(c.Get().TakeEvents(), ElementsAre(testing::EndsWith(" from EAZ 0 (no MSN stored)"), GetParam().event));
}

// The network tells the caller's number as the MSN of the EAZ the call went out on.
TEST(CapiController, TellsTheEazAndItsMsnACallGoesOutOn)
{
    Controller c;
    // Both calls go to the number that answers, so their "answered" events are in the list as
    // well; the check therefore asks for a superset.
    c.Take(Connect("100", 1, '3'));
    c.Take(Connect("100", 1, '4'));
    EXPECT_THAT(c.Get().TakeEvents(), testing::IsSupersetOf({"call to 100 from EAZ 3 (MSN 200)",
                                                            "call to 100 from EAZ 4 (no MSN stored)"}));
}

// A rejection's info is 0x3480 plus the cause: 21 is 0x15 and gives 0x3495, 34 is 0x22 and gives
// 0x34A2. A ringing call has its confirmation only. In the first row the escape character must
// appear as a question mark in the event, so that a dialled number cannot send control sequences
// to a terminal.
INSTANTIATE_TEST_SUITE_P(Rows, FarEndTest, testing::Values(
    FarEndRow{"NumberWithControls", "1\x1b[2J",
              {"CONNECT_CONF app 1 plci 0x0001 info 0x0000", "DISCONNECT_IND app 1 plci 0x0001 info 0x3481"},
              "call to 1?[2J: no such number"},
    FarEndRow{"Busy", "101", {"CONNECT_CONF app 1 plci 0x0001 info 0x0000", "DISCONNECT_IND app 1 plci 0x0001 info 0x3491"},
              "call to 101: busy"},
    FarEndRow{"Ringing", "102", {"CONNECT_CONF app 1 plci 0x0001 info 0x0000"}, "call to 102: ringing"},
    FarEndRow{"Rejected", "103", {"CONNECT_CONF app 1 plci 0x0001 info 0x0000", "DISCONNECT_IND app 1 plci 0x0001 info 0x3495"},
              "call to 103: rejected with cause 21"},
    FarEndRow{"RejectedWithItsCause", "104",
              {"CONNECT_CONF app 1 plci 0x0001 info 0x0000", "DISCONNECT_IND app 1 plci 0x0001 info 0x34A2"},
              "call to 104: rejected with cause 34"},
    FarEndRow{"NoSuchNumber", "999",
              {"CONNECT_CONF app 1 plci 0x0001 info 0x0000", "DISCONNECT_IND app 1 plci 0x0001 info 0x3481"},
              "call to 999: no such number"}),
    CaseName());

// Each request in a state that does not allow it, or naming what is not its own.
struct RefusalRow {
    const char* name;
    std::string request;
    std::string answer;
};

void PrintTo(const RefusalRow& row, std::ostream* os)
{
    *os << row.name;
}

class RefusalTest : public testing::TestWithParam<RefusalRow> {};

// Each row starts from the same ringing call, so PLCI 1 exists and belongs to application 1. A
// refusal must be a single confirmation, with no indication after it.
TEST_P(RefusalTest, ConfirmsWithTheInfoThatRefusesIt)
{
    Controller c;
    c.Take(Connect("102")); // app 1, PLCI 1, ringing
    EXPECT_THAT(c.Take(GetParam().request), ElementsAre(GetParam().answer));
}

// A PLCI of another application gets the same 0x2002 as one that does not exist. "\x81" and "100"
// are separate literals because a hex escape would swallow the digits after it. The last two rows
// are raw frames, low byte first: length, application, command, subcommand, number 0x0042, then
// parameters; their s suffix keeps the NUL bytes.
INSTANTIATE_TEST_SUITE_P(Rows, RefusalTest, testing::Values(
    RefusalRow{"ConnectB3WhileRinging", Msg(1, CAPI11_CONNECT_B3, CAPI11_REQ, {{"plci", 1}}),
               "CONNECT_B3_CONF app 1 plci 0x0001 ncci 0x0000 info 0x3204"},
    RefusalRow{"AnotherApplicationsPlci", Msg(2, CAPI11_DISCONNECT, CAPI11_REQ, {{"plci", 1}}),
               "DISCONNECT_CONF app 2 plci 0x0001 info 0x2002"},
    RefusalRow{"NoSuchPlci", Msg(1, CAPI11_LISTEN_B3, CAPI11_REQ, {{"plci", 7}}),
               "LISTEN_B3_CONF app 1 plci 0x0007 info 0x2002"},
    RefusalRow{"DataWithoutAB3Connection", Msg(1, CAPI11_DATA_B3, CAPI11_REQ, {{"ncci", 0x0101}, {"data_length", 1}}, "", "x"),
               "DATA_B3_CONF app 1 ncci 0x0101 block_number 0x00 info 0x2003"},
    RefusalRow{"OtherController", Msg(1, CAPI11_LISTEN, CAPI11_REQ, {{"controller", 1}, {"eaz_mask", 1}}),
               "LISTEN_CONF app 1 controller 0x01 info 0x2001"},
    RefusalRow{"EazNoDigit", Msg(1, CAPI11_CONNECT, CAPI11_REQ, {{"eaz", 'x'}}, "\x81" "100"),
               "CONNECT_CONF app 1 plci 0x0000 info 0x3104"},
    RefusalRow{"UnsupportedB2", Msg(1, CAPI11_SELECT_B2_PROTOCOL, CAPI11_REQ, {{"plci", 1}, {"b2_protocol", 9}}),
               "SELECT_B2_PROTOCOL_CONF app 1 plci 0x0001 info 0x3206"},
    RefusalRow{"NotCarriedOut", "\x0a\x00\x01\x00\x06\x00\x42\x00\x01\x00"s, "GET_PARAMS_CONF app 1 of 10 bytes"},
    RefusalRow{"ParametersThatDoNotFit", "\x0c\x00\x01\x00\x04\x00\x42\x00\x01\x00\x00\x00"s,
               "DISCONNECT_CONF app 1 plci 0x0001 info 0x1003"}),
    CaseName());

TEST(CapiController, RefusesAChangeOfProtocolOnceB3IsUpAndDataOfNoBytes)
{
    Controller c;
    c.Take(Connect("100"));
    c.Take(Msg(1, CAPI11_CONNECT_ACTIVE, CAPI11_RESP, {{"plci", 1}}));
    c.Take(Msg(1, CAPI11_CONNECT_B3, CAPI11_REQ, {{"plci", 1}}));
    // The NCCI is already known here, so the refusal is 0x3205 for the state and not the 0x2003
    // given for an unknown connection.
    EXPECT_THAT(c.Take(Msg(1, CAPI11_DATA_B3, CAPI11_REQ, {{"ncci", 0x0101}, {"data_length", 1}}, "", "x")),
                ElementsAre("DATA_B3_CONF app 1 ncci 0x0101 block_number 0x00 info 0x3205"))
        << "before CONNECT_B3_ACTIVE_RESP";
    c.Take(Msg(1, CAPI11_CONNECT_B3_ACTIVE, CAPI11_RESP, {{"ncci", 0x0101}}));
    EXPECT_THAT(c.Take(Msg(1, CAPI11_SELECT_B3_PROTOCOL, CAPI11_REQ, {{"plci", 1}, {"b3_protocol", 4}})),
                ElementsAre("SELECT_B3_PROTOCOL_CONF app 1 plci 0x0001 info 0x3209"));
    // The data_length is left out and so is 0.
    EXPECT_THAT(c.Take(Msg(1, CAPI11_DATA_B3, CAPI11_REQ, {{"ncci", 0x0101}})),
                ElementsAre("DATA_B3_CONF app 1 ncci 0x0101 block_number 0x00 info 0x320D"));
    // A second B3 connection on the same call is refused with the info a ringing call gets, and
    // with NCCI 0, since none was made.
    EXPECT_THAT(c.Take(Msg(1, CAPI11_CONNECT_B3, CAPI11_REQ, {{"plci", 1}})),
                ElementsAre("CONNECT_B3_CONF app 1 plci 0x0001 ncci 0x0000 info 0x3204"));
}

// Application 2 listens for EAZ 3, where the adapter keeps the MSN "200".
void Listen(Controller& c, std::uint16_t app = 2, std::uint32_t eazMask = 1u << 3)
{
    // Bit n of the EAZ mask stands for EAZ n, so 1 << 3 asks for EAZ 3. Bit 7 of the other mask
    // matches the service 7 of the calls offered here.
    EXPECT_THAT(c.Take(Msg(app, CAPI11_LISTEN, CAPI11_REQ, {{"eaz_mask", eazMask}, {"si_mask", 1u << 7}})),
                ElementsAre("LISTEN_CONF app " + std::to_string(app) + " controller 0x00 info 0x0000"));
}

// Needs application 2 listening for EAZ 3 and PLCI 1 free. It leaves the caller's block "hi"
// delivered but not yet acknowledged, so that each test decides when DATA_B3_RESP is sent.
void AnswerUpToB3(Controller& c)
{
    // The called MSN 200 is turned into its EAZ: 0x33 is the character '3'. The caller 555 arrives
    // as 35 35 35 behind the 0x81.
    EXPECT_THAT(c.Offer("555", "200"),
                ElementsAre("CONNECT_IND app 2 plci 0x0001 controller 0x00 service 0x07 add_info 0x00 eaz 0x33 "
                            "calling_party 81 35 35 35"));
    EXPECT_THAT(c.Take(Msg(2, CAPI11_CONNECT, CAPI11_RESP, {{"plci", 1}})),
                ElementsAre("CONNECT_ACTIVE_IND app 2 plci 0x0001 connected_party 81 35 35 35"));
    EXPECT_THAT(c.Take(Msg(2, CAPI11_LISTEN_B3, CAPI11_REQ, {{"plci", 1}})),
                ElementsAre("LISTEN_B3_CONF app 2 plci 0x0001 info 0x0000"));
    // The caller's B3 connection waits for CONNECT_ACTIVE_RESP.
    EXPECT_THAT(c.Take(Msg(2, CAPI11_CONNECT_ACTIVE, CAPI11_RESP, {{"plci", 1}})),
                ElementsAre("CONNECT_B3_IND app 2 ncci 0x0101 plci 0x0001 ncpi -"));
    EXPECT_THAT(c.Take(Msg(2, CAPI11_CONNECT_B3, CAPI11_RESP, {{"ncci", 0x0101}})),
                ElementsAre("CONNECT_B3_ACTIVE_IND app 2 ncci 0x0101 ncpi -"));
    // The caller sends its data only once this response has come.
    EXPECT_THAT(c.Take(Msg(2, CAPI11_CONNECT_B3_ACTIVE, CAPI11_RESP, {{"ncci", 0x0101}})),
                ElementsAre("DATA_B3_IND app 2 ncci 0x0101 data_length 0x0002 data 0x00000013 block_number 0x00 "
                            "flags 0x0000 data 'hi'"));
}

TEST(CapiController, AnIncomingCallIsOfferedToItsListenerAndEndsWhenItsDataCameBack)
{
    Controller c;
    Listen(c, 1, 1u << 4); // another MSN
    Listen(c);
    AnswerUpToB3(c);
    EXPECT_THAT(c.Take(Msg(2, CAPI11_DATA_B3, CAPI11_RESP, {{"ncci", 0x0101}})), ElementsAre());
    // These two bytes complete what the caller sent, so it hangs up at once. The info is 0x3490 in
    // both indications, where a call the application clears itself ends with 0x0000.
    EXPECT_THAT(c.Take(Msg(2, CAPI11_DATA_B3, CAPI11_REQ, {{"ncci", 0x0101}, {"data_length", 2}}, "", "hi")),
                ElementsAre("DATA_B3_CONF app 2 ncci 0x0101 block_number 0x00 info 0x0000",
                            "DISCONNECT_B3_IND app 2 ncci 0x0101 info 0x3490 ncpi -"));
    EXPECT_THAT(c.Take(Msg(2, CAPI11_DISCONNECT_B3, CAPI11_RESP, {{"ncci", 0x0101}})),
                ElementsAre("DISCONNECT_IND app 2 plci 0x0001 info 0x3490"));
    EXPECT_THAT(c.Get().TakeEvents(),
                ElementsAre("call from 555 to 200: offered to application 2", "call from 555 to 200: answered by application 2",
                            "call from 555 to 200: 2 bytes came back", "call from 555 to 200: the far end hung up"));
}

TEST(CapiController, ACallerWhoseDataDoesNotComeBackHangsUpAfterAWhile)
{
    Controller c;
    Listen(c);
    AnswerUpToB3(c);
    // No deadline runs, told as -1, while the caller's block is still unacknowledged; DATA_B3_RESP
    // starts the waiting time.
    EXPECT_EQ(c.Get().MsUntilNext(c.Now()), -1);
    c.Take(Msg(2, CAPI11_DATA_B3, CAPI11_RESP, {{"ncci", 0x0101}}));
    EXPECT_EQ(c.Get().MsUntilNext(c.Now()), CapiController::kCallerPatience.count());
    // One millisecond short of the limit nothing may happen; the next step lands exactly on it,
    // and that is already enough to hang up.
    EXPECT_THAT(c.Advance(CapiController::kCallerPatience - std::chrono::milliseconds(1)), ElementsAre());
    EXPECT_THAT(c.Advance(std::chrono::milliseconds(1)),
                ElementsAre("DISCONNECT_B3_IND app 2 ncci 0x0101 info 0x3490 ncpi -"));
}

TEST(CapiController, AnIncomingCallRefusedOrForNobodyIsRejected)
{
    Controller c;
    EXPECT_THAT(c.Offer("555", "200"), ElementsAre());
    EXPECT_THAT(c.Offer("555", "201"), ElementsAre());
    Listen(c);
    c.Offer("555", "200");
    // Any call not accepted ends directly in DISCONNECT_IND, with no CONNECT_ACTIVE_IND before it.
    EXPECT_THAT(c.Take(Msg(2, CAPI11_CONNECT, CAPI11_RESP, {{"plci", 1}, {"reject", 1}})),
                ElementsAre("DISCONNECT_IND app 2 plci 0x0001 info 0x0000"));
    EXPECT_THAT(c.Take(Msg(2, CAPI11_DISCONNECT, CAPI11_RESP, {{"plci", 1}})), ElementsAre());
    // A listen with an EAZ mask of 0 ends it.
    Listen(c, 2, 0);
    EXPECT_THAT(c.Offer("555", "200"), ElementsAre());
    // Four offers leave five events, because the third was first offered and then refused. A call
    // that nobody could be told about appears here alone.
    EXPECT_THAT(c.Get().TakeEvents(),
                ElementsAre("call from 555 to 200: rejected, nobody listens",
                            "call from 555 to 201: rejected, the adapter has no such MSN",
                            "call from 555 to 200: offered to application 2",
                            "call from 555 to 200: refused by application 2",
                            "call from 555 to 200: rejected, nobody listens"));
}

TEST(CapiController, AReleasedApplicationsCallsEndWithoutAWordToIt)
{
    Controller c;
    c.Take(Connect("100"));
    c.Take(Connect("102", 2));
    // Drops the events of setting up both calls, so the next check sees the release alone.
    c.Get().TakeEvents();
    // The empty list means neither a confirmation nor a DISCONNECT_IND: the application is gone
    // and could not answer one.
    EXPECT_THAT(c.Take(Msg(1, CAPI11_MANUFACTURER, CAPI11_REQ, {{"function", CAPI11_MANUFACTURER_RELEASE}})),
                ElementsAre());
    EXPECT_THAT(c.Get().TakeEvents(), ElementsAre("call to 100: cleared, application 1 was released"));
    // PLCI 1 is free again; application 2's call goes on.
    EXPECT_EQ(c.Take(Connect("101", 3)).front(), "CONNECT_CONF app 3 plci 0x0001 info 0x0000");
    // With no B3 connection to clear first, DISCONNECT_IND follows the confirmation directly.
    EXPECT_THAT(c.Take(Msg(2, CAPI11_DISCONNECT, CAPI11_REQ, {{"plci", 2}})),
                ElementsAre("DISCONNECT_CONF app 2 plci 0x0002 info 0x0000", "DISCONNECT_IND app 2 plci 0x0002 info 0x0000"));
    // Application 2 has not answered its DISCONNECT_IND, so its call still exists and the reset
    // has to clear it. Other events are in the list too, hence the check for one among them.
    c.Get().Reset("the line went down");
    EXPECT_THAT(c.Get().TakeEvents(), testing::Contains("call to 102: cleared, the line went down"));
}

} // namespace
