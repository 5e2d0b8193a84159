// The translation core, message by message: the bytes an application or the
// driver gives, and the bytes and the put's answer that come out.
#include "capi20/Bridge.h"
#include "tests/support/CaseName.h"

#include <gmock/gmock.h>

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

// One message in, from the application (app) or the driver, and all that comes out.
struct Step {
    bool fromApp;
    std::string in;
    unsigned info;
    std::vector<std::string> toDriver;
    std::vector<std::string> toApp;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Messages that recur: a 2.0 LISTEN_REQ (number 7) for speech, 3.1 kHz audio and
// telephony, and what it becomes.
const char* const kListen20 = "1a00 0100 0580 0700 01000000 00000000 12000100 00000000 00 00";
const char* const kListen11 = "1100 0500 0500 0000 00 00000000 ff03 0200";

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

class BridgeCase : public testing::TestWithParam<Case> {};

TEST_P(BridgeCase, GivesTheBytesOfTheOtherSide)
{
    bridge state;
    bridge_init(&state, kApp20, kApp11);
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
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, BridgeCase, testing::ValuesIn(kCases), CaseName());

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
