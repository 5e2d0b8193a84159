// The translation core, message by message: the bytes an application or the
// driver gives, and the bytes and the put's answer that come out.
#include "capi20/Bridge.h"
#include "tests/support/CaseName.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kApp20 = 1;
constexpr uint16_t kApp11 = 5;

std::string Hex(const uint8_t* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Compact(const std::string& hex)
{
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    return digits;
}

// One message in, from the application (app) or the driver, and all that comes out:
// the put's answer, the messages of each side, and the B3 data that goes with one
// (its length, where the application has it, and the data the driver gave).
struct Step {
    bool fromApp;
    std::string in;
    unsigned info;
    std::vector<std::string> toDriver;
    std::vector<std::string> toApp;
    unsigned dataLength = 0;
    uint64_t appAddress = 0;
    std::string driverData = "";
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // The adapter's MSNs that are known, by their n; the others are unknown.
    std::map<int, std::string> numbers = {};
    // Texts of MSNs that are not known, which the bridge must not take.
    std::map<int, std::string> unknownTexts = {};
};

// Messages that recur: a 2.0 LISTEN_REQ (number 7) for speech, 3.1 kHz audio and
// telephony, and what it becomes.
const char* const kListen20 = "1a00 0100 0580 0700 01000000 00000000 12000100 00000000 00 00";
const char* const kListen11 = "1100 0500 0500 0000 00 00000000 ff03 0200";

// A CONNECT_REQ for data at 64 kbit/s to 100 from the own number 200 (EAZ 0),
// with the default B protocol.
const char* const kConnect20 = "1f00 0100 0280 0500 01000000 0200 0481313030 0481323030 00 00 00 00 00 00 00";

// An outgoing call, as far as its B3 connection.
const std::vector<Step> kCallUp = {
    {true, kConnect20, 0,
     {"1600 0500 0200 0000 00 83 00000000 07 00 30 0481313030"}, {}},
    // The PLCI is the call's; the B protocol (the defaults: X.75, transparent) goes
    // to the driver at once, and its confirmations stay in the bridge.
    {false, "0c00 0500 0201 0000 0100 0000", 0,
     {"0c00 0500 4000 0100 0100 01 00", "0c00 0500 8000 0200 0100 04 00", "0a00 0500 8100 0300 0100"},
     {"0e00 0100 0281 0500 01010000 0000"}},
    {false, "0c00 0500 4001 0100 0100 0000", 0, {}, {}},
    {false, "0c00 0500 8001 0200 0100 0000", 0, {}, {}},
    {false, "0c00 0500 8101 0300 0100 0000", 0, {}, {}},
    {false, "0b00 0500 0302 0080 0100 00", 0, {}, {"0f00 0100 0382 0080 01010000 00 00 00"}},
    {true, "0c00 0100 0383 0080 01010000", 0, {"0a00 0500 0303 0080 0100"}, {}},
    {true, "0d00 0100 8280 0600 01010000 00", 0, {"0b00 0500 8200 0400 0100 00"}, {}},
    // The NCCI adds the driver's NCCI in its high word.
    {false, "0e00 0500 8201 0400 0100 0101 0000", 0, {}, {"0e00 0100 8281 0600 01010101 0000"}},
};

std::vector<Step> CallUpThen(std::vector<Step> more)
{
    std::vector<Step> steps = kCallUp;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

const Case kCalls[] = {
    {"AnOutgoingCallCarriesItsDataAndIsCleared",
     CallUpThen({
         // The data handle becomes block number 0, the data is the application's
         // at its 64-bit address, after the 1.1 message whose Data field says so.
         {true, "1e00 0100 8680 0700 01010101 00000000 0500 3412 0000 8877665544332211", 0,
          {"1300 0500 8600 0500 0101 0500 13000000 00 0000"}, {}, 5, 0x1122334455667788u},
         {false, "0d00 0500 8601 0500 0101 00 0000", 0, {}, {"1000 0100 8681 0700 01010101 3412 0000"}},
         // Block number 3 is the data handle; the module fills in the 64-bit field.
         {false, "1300 0500 8602 0180 0101 0500 13000000 03 0000 68656c6c6f", 0, {},
          {"1e00 0100 8682 0180 01010101 00000000 0500 0300 0000 0000000000000000"}, 5, 0, "hello"},
         {true, "0e00 0100 8683 0180 01010101 0300", 0, {"0b00 0500 8603 0180 0101 03"}, {}},
         {true, "0d00 0100 0480 0800 01010000 00", 0, {"0b00 0500 0400 0600 0100 00"}, {}},
         {false, "0d00 0500 8402 0280 0101 0000 00", 0, {}, {"0f00 0100 8482 0280 01010101 0000 00"}},
         {true, "0c00 0100 8483 0280 01010101", 0, {"0a00 0500 8403 0280 0101"}, {}},
         {false, "0c00 0500 0401 0600 0100 0000", 0, {}, {"0e00 0100 0481 0800 01010000 0000"}},
         {false, "0c00 0500 0402 0380 0100 9034", 0, {}, {"0e00 0100 0482 0380 01010000 9034"}},
         {true, "0c00 0100 0483 0380 01010000", 0, {"0a00 0500 0403 0380 0100"}, {}},
         // The call is gone: its PLCI names nothing now.
         {true, "0c00 0100 0483 0380 01010000", 0x1102, {}, {}},
     })},
    {"DataWithoutA64BitAddressFollowsItsMessage",
     CallUpThen({{true, "1600 0100 8680 0700 01010101 00000000 0200 0100 0000", 0,
                  {"1300 0500 8600 0500 0101 0200 13000000 00 0000"}, {}, 2, 0}})},
    {"BlocksWaitingForTheirConfirmationGetNumbersOfTheirOwn",
     CallUpThen({{true, "1600 0100 8680 0700 01010101 00000000 0200 0100 0000", 0,
                  {"1300 0500 8600 0500 0101 0200 13000000 00 0000"}, {}, 2},
                 {true, "1600 0100 8680 0800 01010101 00000000 0200 0200 0000", 0,
                  {"1300 0500 8600 0600 0101 0200 13000000 01 0000"}, {}, 2},
                 {false, "0d00 0500 8601 0600 0101 01 0000", 0, {}, {"1000 0100 8681 0800 01010101 0200 0000"}}})},
    {"DataTooLongForTheDriverIsConfirmedAsSuch",
     CallUpThen({{true, "1600 0100 8680 0700 01010101 00000000 0110 0900 0000", 0, {},
                  {"1000 0100 8681 0700 01010101 0900 0c30"}}})},
    {"DataForAnUnknownNcciIsConfirmedAsAnIllegalOne",
     CallUpThen({{true, "1600 0100 8680 0700 01010102 00000000 0200 0900 0000", 0, {},
                  {"1000 0100 8681 0700 01010102 0900 0220"}}})},
    {"DataWhoseOffsetIsNotItsMessagesIsAnsweredAndNotPassedOn",
     CallUpThen({{false, "1300 0500 8602 0180 0101 0500 00000000 03 0000 68656c6c6f", 0,
                  {"0b00 0500 8603 0180 0101 03"}, {}}})},
    {"AResponseToADataHandleNoBlockNumberHasIsRefused",
     CallUpThen({{true, "0e00 0100 8683 0180 01010101 0001", 0x1102, {}, {}}})},
    {"AnIncomingCallIsOfferedWithItsEazAsTheCalledNumberAndTakenWithItsBProtocol",
     {{false, "1300 0500 0202 0080 0200 00 07 00 30 0481353535", 0, {},
       {"1c00 0100 0282 0080 01010000 0200 028130 0481353535 00 00 00 00 00 00"}},
      // B1 and B2 transparent, B3 transparent: 1.1's bit transparent B2.
      {true, "1c00 0100 0283 0080 01010000 0000 09 0100 0100 0000 000000 00 00 00 00", 0,
       {"0c00 0500 4000 0000 0200 03 00", "0c00 0500 8000 0100 0200 04 00", "0a00 0500 8100 0200 0200",
        "0b00 0500 0203 0080 0200 00"},
       {}},
      {false, "0d00 0500 8202 0180 0201 0200 00", 0, {}, {"0d00 0100 8282 0180 01010201 00"}},
      {true, "0f00 0100 8283 0180 01010201 0000 00", 0, {"0c00 0500 8203 0180 0201 00 00"}, {}}}},
    {"AnIncomingCallTakenWithAnUnknownBProtocolIsRefusedAndClearedWithWhy",
     {{false, "1300 0500 0202 0080 0200 00 07 00 30 0481353535", 0, {},
       {"1c00 0100 0282 0080 01010000 0200 028130 0481353535 00 00 00 00 00 00"}},
      {true, "1c00 0100 0283 0080 01010000 0000 09 0000 0000 0900 000000 00 00 00 00", 0,
       {"0b00 0500 0203 0080 0200 03"}, {}},
      {false, "0c00 0500 0402 0180 0200 0000", 0, {}, {"0e00 0100 0482 0180 01010000 0330"}}}},
    {"ARejectedIncomingCallKeepsItsReason",
     {{false, "1300 0500 0202 0080 0200 00 07 00 30 0481353535", 0, {},
       {"1c00 0100 0282 0080 01010000 0200 028130 0481353535 00 00 00 00 00 00"}},
      {true, "1300 0100 0283 0080 01010000 0300 00 00 00 00 00", 0, {"0b00 0500 0203 0080 0200 03"}, {}}}},
    {"ADriverThatRefusesTheBProtocolHasTheCallClearedWithTheReason",
     {kCallUp[0], kCallUp[1],
      {false, "0c00 0500 4001 0100 0100 0632", 0, {"0b00 0500 0400 0400 0100 00"}, {}},
      {false, "0c00 0500 0401 0400 0100 0000", 0, {}, {}},
      {false, "0c00 0500 0402 0280 0100 0000", 0, {}, {"0e00 0100 0482 0280 01010000 0230"}}}},
    {"ACallWithACipThatOneOneHasNoServiceForIsRefused",
     {{true, "1f00 0100 0280 0500 01000000 0900 0481313030 0481323030 00 00 00 00 00 00 00", 0, {},
       {"0e00 0100 0281 0500 01000000 0a30"}}}},
    {"ACallWithAB1ThatOneOneLacksIsRefused",
     {{true, "2800 0100 0280 0500 01000000 0200 0481313030 0481323030 00 00 09 0200 0000 0000 000000 00 00 00 00", 0,
       {}, {"0e00 0100 0281 0500 01000000 0130"}}}},
    {"ACallWithTransparentB1UnderX75IsRefusedAsACombination",
     {{true, "2800 0100 0280 0500 01000000 0200 0481313030 0481323030 00 00 09 0100 0000 0000 000000 00 00 00 00", 0,
       {}, {"0e00 0100 0281 0500 01000000 0730"}}}},
    {"ACallWithAnUnknownB3IsRefused",
     {{true, "2800 0100 0280 0500 01000000 0200 0481313030 0481323030 00 00 09 0000 0000 0500 000000 00 00 00 00", 0,
       {}, {"0e00 0100 0281 0500 01000000 0330"}}}},
    // An own number's type byte without its top bit has a presentation byte after it.
    {"TheOwnNumbersLastDigitIsItsEaz",
     {{true, "1f00 0100 0280 0500 01000000 0200 0481313030 0481323033 00 00 00 00 00 00 00", 0,
       {"1600 0500 0200 0000 00 83 00000000 07 00 33 0481313030"}, {}},
      {true, "2000 0100 0280 0600 01000000 0200 0481313030 050180323035 00 00 00 00 00 00 00", 0,
       {"1600 0500 0200 0100 00 83 00000000 07 00 35 0481313030"}, {}},
      {true, "1b00 0100 0280 0700 01000000 0200 0481313030 00 00 00 00 00 00 00 00", 0,
       {"1600 0500 0200 0200 00 83 00000000 07 00 30 0481313030"}, {}}}},
    {"AFifthCallAtOnceFindsNoPlci",
     {kCallUp[0],
      {true, kConnect20, 0, {"1600 0500 0200 0100 00 83 00000000 07 00 30 0481313030"}, {}},
      {true, kConnect20, 0, {"1600 0500 0200 0200 00 83 00000000 07 00 30 0481313030"}, {}},
      {true, kConnect20, 0, {"1600 0500 0200 0300 00 83 00000000 07 00 30 0481313030"}, {}},
      {true, kConnect20, 0, {}, {"0e00 0100 0281 0500 01000000 0320"}}}},
    {"AB3ConnectionForAPlciOfNoCallIsConfirmedAsAnIllegalOne",
     {{true, "0d00 0100 8280 0600 01030000 00", 0, {}, {"0e00 0100 8281 0600 01030000 0220"}}}},
    {"AnIndicationForACallOfNoApplicationIsDropped",
     {{false, "0c00 0500 0402 0280 0700 9034", 0, {}, {}}, {false, "0b00 0500 0302 0080 0700 00", 0, {}, {}}}},
};

const Case kCases[] = {
    {"ListenTakesTheServicesOfItsCipMaskAndEveryEaz",
     {{true, kListen20, 0x0000, {kListen11}, {}},
      {false, "0b00 0500 0501 0000 00 0000", 0, {}, {"0e00 0100 0581 0700 01000000 0000"}}}},
    {"ListenWithAnyServiceTakesEveryServiceThatTranslates",
     {{true, "1a00 0100 0580 0100 01000000 00000000 01000000 00000000 00 00", 0x0000,
       {"1100 0500 0500 0000 00 00000000 ff03 b607"}, {}}}},
    {"ListenWithAnEmptyCipMaskListensForNothing",
     {{true, "1a00 0100 0580 0100 01000000 ffffffff 00000000 00000000 00 00", 0x0000,
       {"1100 0500 0500 0000 00 00000000 0000 0000"}, {}}}},
    {"TheDriversRefusalOfAListenIsTheApplications",
     {{true, kListen20, 0x0000, {kListen11}, {}},
      {false, "0b00 0500 0501 0000 00 0510", 0, {}, {"0e00 0100 0581 0700 01000000 0311"}}}},
    {"AConfirmationThatNoRequestWaitsForIsDropped",
     {{false, "0b00 0500 0501 0000 00 0000", 0, {}, {}}}},
    {"AConfirmationOfAnotherApplicationIsDropped",
     {{true, kListen20, 0x0000, {kListen11}, {}},
      {false, "0b00 0600 0501 0000 00 0000", 0, {}, {}}}},
    {"AConfirmationTooShortForItsLayoutIsDropped",
     {{true, kListen20, 0x0000, {kListen11}, {}},
      {false, "0a00 0500 0501 0000 0000", 0, {}, {}}}},
    {"ListenForAnotherControllerIsConfirmedAsAnIllegalController",
     {{true, "1a00 0100 0580 0300 02000000 00000000 02000000 00000000 00 00", 0x0000, {},
       {"0e00 0100 0581 0300 02000000 0220"}}}},
    {"ListenWhoseStructRunsPastItsEndIsConfirmedAsIllegalCoding",
     {{true, "1a00 0100 0580 0400 01000000 00000000 02000000 00000000 05 00", 0x0000, {},
       {"0e00 0100 0581 0400 01000000 0720"}}}},
    {"FacilityIsConfirmedAsNotSupportedWithItsSelector",
     {{true, "0f00 0100 8080 0900 01000000 0300 00", 0x0000, {}, {"1100 0100 8081 0900 01000000 0b30 0300 00"}}}},
    {"AlertIsRefusedAsAnUnknownCommand", {{true, "1100 0100 0180 0200 01010000 00 00 00 00 00", 0x1102, {}, {}}}},
    // A 2.0 INFO_REQ has the code of a 1.1 D-channel DATA_REQ: never passed on.
    {"InfoRequestIsRefusedAsAnUnknownCommand",
     {{true, "1200 0100 0880 0200 01010000 00 00 00 00 00 00", 0x1102, {}, {}}}},
    {"AResponseToNothingTranslatedIsRefused", {{true, "0c00 0100 0883 0200 01010000", 0x1102, {}, {}}}},
    {"AMessageShorterThanTwelveBytesIsRefused", {{true, "0b00 0100 0580 0200 010000", 0x1102, {}, {}}}},
    {"AMessageWhoseLengthWordIsNotItsSizeIsRefused",
     {{true, "2000 0100 0580 0700 01000000 00000000 12000100 00000000 00 00", 0x1102, {}, {}}}},
    {"AMessageOfAnotherApplicationIsRefused",
     {{true, "1a00 0200 0580 0700 01000000 00000000 12000100 00000000 00 00", 0x1101, {}, {}}}},
};

// A CONNECT_REQ to 100 from the own number given as its struct's hex, and the
// EAZ byte of the 1.1 CONNECT_REQ it becomes, with the 1.1 message number given.
Step ConnectFrom(const std::string& own, const char* eaz, const char* number11 = "0000")
{
    const std::size_t length = 26 + Bytes(own).size();
    char word[8];
    std::snprintf(word, sizeof word, "%02x00", static_cast<unsigned>(length));
    return {true, std::string(word) + " 0100 0280 0500 01000000 0200 0481313030 " + own + " 00 00 00 00 00 00 00", 0,
            {std::string("1600 0500 0200 ") + number11 + " 00 83 00000000 07 00 " + eaz + " 0481313030"}, {}};
}

// A 1.1 CONNECT_IND for the EAZ byte `eaz` from 555, and the 2.0 CONNECT_IND it
// becomes with the called party number struct given as its hex.
Step OfferedTo(const char* eaz, const std::string& called)
{
    const std::size_t length = 25 + Bytes(called).size();
    char word[8];
    std::snprintf(word, sizeof word, "%02x00", static_cast<unsigned>(length));
    return {false, std::string("1300 0500 0202 0080 0200 00 07 00 ") + eaz + " 0481353535", 0, {},
            {std::string(word) + " 0100 0282 0080 01010000 0200 " + called + " 0481353535 00 00 00 00 00 00"}};
}

// The own number 5553 is "058135353533"; with a presentation byte "0601" "80" then
// the digits.
const Case kNumbered[] = {
    {"TheOwnNumberGoesOutOnTheEazOfTheStoredMsnWithItsDigits",
     {ConnectFrom("058135353533", "37")}, {{0, "200"}, {7, "5553"}}},
    {"AnOwnNumberWithAPresentationByteIsComparedByItsDigits",
     {ConnectFrom("06018035353533", "37")}, {{7, "5553"}}},
    {"AStoredMsnIsComparedByItsDigitsAlone", {ConnectFrom("058135353533", "37")}, {{7, "555-3"}}},
    {"TwoMsnsWithTheOwnNumbersDigitsGiveTheLowerEaz", {ConnectFrom("058135353533", "32")}, {{2, "5553"}, {7, "5553"}}},
    // Only the same digits match: not a number that merely ends in the MSN's.
    {"AnOwnNumberNoKnownMsnHasGoesOutOnItsLastDigit",
     {ConnectFrom("058135353534", "34"), ConnectFrom("06813535353533", "33", "0100")}, {{4, "999"}, {7, "5553"}}},
    {"AnOwnNumberThatOnlyBeginsWithAnMsnGoesOutOnItsLastDigit", {ConnectFrom("06813535353330", "30")},
     {{7, "5553"}}},
    {"AnOwnNumberWhileTheMsnsAreUnknownGoesOutOnItsLastDigit", {ConnectFrom("058135353533", "33")}, {},
     {{7, "5553"}}},
    {"AnEmptyOwnNumberGoesOutOnEazZeroEvenWithAnEmptyMsnKnown", {ConnectFrom("00", "30")}, {{5, ""}}},
    {"AnIncomingCallNamesTheKnownMsnOfItsEazAsTheCalledNumber", {OfferedTo("33", "058135353533")}, {{3, "5553"}}},
    {"TheCalledNumberIsTheMsnsDigitsAlone", {OfferedTo("33", "058135353533")}, {{3, " 555-3 "}}},
    {"AnIncomingCallForAnUnknownMsnNamesItsEazDigit", {OfferedTo("33", "028133")}, {{4, "5554"}}, {{3, "5553"}}},
    {"AnIncomingCallForAKnownEmptyMsnNamesItsEazDigit", {OfferedTo("33", "028133")}, {{3, ""}}},
    {"AnEazThatIsNoDigitIsCalledZero", {OfferedTo("41", "028130")}, {{0, "200"}}},
};

class BridgeCase : public testing::TestWithParam<Case> {};

TEST_P(BridgeCase, GivesTheBytesOfTheOtherSide)
{
    bridge state;
    bridge_init(&state, kApp20, kApp11);
    bridge_numbers numbers{};
    for (const auto& [n, number] : GetParam().numbers) {
        numbers.known = static_cast<uint16_t>(numbers.known | (1u << n));
        std::strncpy(numbers.msn[n], number.c_str(), BRIDGE_MSN_ROOM);
    }
    for (const auto& [n, number] : GetParam().unknownTexts)
        std::strncpy(numbers.msn[n], number.c_str(), BRIDGE_MSN_ROOM);
    bridge_set_numbers(&state, &numbers);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        const std::vector<uint8_t> in = Bytes(step.in);
        bridge_output out;
        if (step.fromApp)
            bridge_from_app(&state, in.data(), in.size(), &out);
        else
            bridge_from_driver(&state, in.data(), in.size(), &out);
        EXPECT_EQ(out.info, step.info);
        std::vector<std::string> toDriver, toApp, expectedDriver, expectedApp;
        for (std::size_t i = 0; i < out.to_driver_count; ++i)
            toDriver.push_back(Hex(out.to_driver[i].bytes, out.to_driver[i].size));
        for (std::size_t i = 0; i < out.to_app_count; ++i)
            toApp.push_back(Hex(out.to_app[i].bytes, out.to_app[i].size));
        for (const std::string& hex : step.toDriver)
            expectedDriver.push_back(Compact(hex));
        for (const std::string& hex : step.toApp)
            expectedApp.push_back(Compact(hex));
        EXPECT_EQ(toDriver, expectedDriver);
        EXPECT_EQ(toApp, expectedApp);
        EXPECT_EQ(out.data_length, step.dataLength);
        EXPECT_EQ(out.app_data_address, step.appAddress);
        const std::string driverData = out.driver_data
            ? std::string(reinterpret_cast<const char*>(out.driver_data), out.data_length) : "";
        EXPECT_EQ(driverData, step.driverData);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, BridgeCase, testing::ValuesIn(kCases), CaseName());
INSTANTIATE_TEST_SUITE_P(Calls, BridgeCase, testing::ValuesIn(kCalls), CaseName());
INSTANTIATE_TEST_SUITE_P(Numbers, BridgeCase, testing::ValuesIn(kNumbered), CaseName());

TEST(BridgeInfo, EachValueOfTheDriverAndOfTheClientLibraryHasItsCapi20Meaning)
{
    const std::pair<unsigned, unsigned> map[] = {
        {0x0000, 0x0000}, {0x1002, 0x1101}, {0x1003, 0x1102}, {0x1004, 0x1102}, {0x1005, 0x1103},
        {0x1006, 0x1104}, {0x1007, 0x1105}, {0x10F0, 0x1109}, {0x10F2, 0x1109}, {0x10F3, 0x1108},
    };
    for (const auto& [from, to] : map)
        EXPECT_EQ(bridge_info_from_11(from), to) << std::hex << from;
}

TEST(BridgeNumbers, RequestsWaitingAtOnceKeepTheirOwnNumbersUpToTheBoundAndTheNextIsRefused)
{
    bridge state;
    bridge_init(&state, kApp20, kApp11);
    std::vector<uint8_t> listen = Bytes(kListen20);
    bridge_output out;
    for (int i = 0; i < BRIDGE_PENDING_MAX; ++i) {
        listen[6] = static_cast<uint8_t>(i);
        bridge_from_app(&state, listen.data(), listen.size(), &out);
        ASSERT_EQ(out.to_driver_count, 1u);
        EXPECT_EQ(out.to_driver[0].bytes[6], i);
    }
    bridge_from_app(&state, listen.data(), listen.size(), &out);
    EXPECT_EQ(out.to_driver_count, 0u);
    ASSERT_EQ(out.to_app_count, 1u);
    EXPECT_EQ(Hex(out.to_app[0].bytes, out.to_app[0].size), Compact("0e00 0100 0581 3f00 01000000 0311"));
    // The confirmation of the tenth comes back with the application's number 9.
    const std::vector<uint8_t> conf = Bytes("0b00 0500 0501 0900 00 0000");
    bridge_from_driver(&state, conf.data(), conf.size(), &out);
    ASSERT_EQ(out.to_app_count, 1u);
    EXPECT_EQ(out.to_app[0].bytes[6], 9);
}

} // namespace
