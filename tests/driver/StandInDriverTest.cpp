#include "driver/StandInDriver.h"

#include "capi/SettingsBlock.h"
#include "platform/GlobalMemory.h"
#include "platform/Window.h"
#include "tests/support/RecordingWindow.h"

#include <gmock/gmock.h>

#include <cstring>
#include <optional>
#include <vector>

using testing::ElementsAre;

namespace {

struct Request {
    WPARAM type;
    HGLOBAL handle;
    bool operator==(const Request&) const = default;
};

struct Settings {
    WORD portIndex;
    WORD speedIndex;
    std::string initString;
    bool restIsZero;
};

// Reads the SettingsBlock the way the program does: lock, read, unlock.
std::optional<Settings> ReadSettings(HGLOBAL handle)
{
    const DWORD size = GlobalSize(handle);
    const auto* block = static_cast<const unsigned char*>(GlobalLock(handle));
    if (!block || size < SettingsBlock::kMinimumSize)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(block + SettingsBlock::kInitStringOffset);
    Settings settings{SettingsBlock::GetWord(block, SettingsBlock::kPortIndexOffset),
                      SettingsBlock::GetWord(block, SettingsBlock::kSpeedIndexOffset),
                      std::string(text, strnlen(text, SettingsBlock::kInitStringMaxLength + 1)), true};
    for (DWORD i = SettingsBlock::kInitStringOffset + settings.initString.size(); i < size; ++i)
        settings.restIsZero = settings.restIsZero && block[i] == 0;
    GlobalUnlock(handle);
    return settings;
}

// The service window's part: it takes the driver's requests and keeps them.
class StandInDriverTest : public testing::Test {
protected:
    StandInDriverTest()
    {
        window.handler = [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message != notifyMessage)
                return 0;
            requests.push_back(Request{wParam, static_cast<HGLOBAL>(lParam)});
            if (wParam == REQ_SET_SETTINGS)
                settingsOnArrival = ReadSettings(static_cast<HGLOBAL>(lParam));
            return 1;
        };
    }

    const UINT notifyMessage = RegisterWindowMessage("CAPI_NOTIFY_MESSAGE");
    RecordingWindow window;
    std::vector<Request> requests;
    std::optional<Settings> settingsOnArrival;
};

} // namespace

TEST_F(StandInDriverTest, SetWindowHandsOverTheThreeBlocksAtOnce)
{
    StandInDriver driver;
    driver.CapiControl(CTL_SET_WINDOW, window.Handle());

    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].type, REQ_SET_SETTINGS);
    EXPECT_EQ(requests[1].type, REQ_SET_TRACE_BLOCK);
    EXPECT_EQ(requests[2].type, REQ_SET_AUX_BLOCK);
    EXPECT_EQ(GlobalSize(requests[0].handle), 64u);
    EXPECT_EQ(GlobalSize(requests[1].handle), 256u);
    EXPECT_EQ(GlobalSize(requests[2].handle), 64u);
    EXPECT_NE(requests[0].handle, requests[1].handle);
    EXPECT_NE(requests[1].handle, requests[2].handle);
    EXPECT_NE(requests[0].handle, requests[2].handle);
}

TEST_F(StandInDriverTest, SettingsBlockHoldsTheDefaultsWhenItArrives)
{
    StandInDriver driver;
    driver.CapiControl(CTL_SET_WINDOW, window.Handle());

    ASSERT_TRUE(settingsOnArrival.has_value());
    EXPECT_EQ(settingsOnArrival->portIndex, 1);
    EXPECT_EQ(settingsOnArrival->speedIndex, 4);
    EXPECT_EQ(settingsOnArrival->initString, "ATZ");
    EXPECT_TRUE(settingsOnArrival->restIsZero);
}

TEST_F(StandInDriverTest, AWindowAnnouncedAgainGetsTheSameBlocks)
{
    StandInDriver driver;
    driver.CapiControl(CTL_SET_WINDOW, window.Handle());
    RecordingWindow second;
    second.handler = window.handler;
    driver.CapiControl(CTL_SET_WINDOW, second.Handle());

    ASSERT_EQ(requests.size(), 6u);
    EXPECT_THAT(std::vector<Request>(requests.begin() + 3, requests.end()),
                ElementsAre(requests[0], requests[1], requests[2]));
    EXPECT_EQ(window.Count(notifyMessage), 3);
    EXPECT_EQ(second.Count(notifyMessage), 3);
}

TEST_F(StandInDriverTest, BlocksGoWithTheDriver)
{
    {
        StandInDriver driver;
        driver.CapiControl(CTL_SET_WINDOW, window.Handle());
    }
    ASSERT_EQ(requests.size(), 3u);
    for (const Request& request : requests)
        EXPECT_EQ(GlobalSize(request.handle), 0u);
}

TEST_F(StandInDriverTest, OtherCallsSendNothingAndAnswerZero)
{
    StandInDriver driver;
    const WORD codes[] = {CTL_READY, CTL_USER_TRACE_ON, CTL_USER_TRACE_OFF, 4,
                          CTL_SET_COMM_ID, CTL_RD_TRACE_ON, CTL_RD_TRACE_OFF, 0, 0xFFFF};
    for (WORD code : codes)
        driver.CapiControl(code, window.Handle());
    char buffer[16] = {};
    driver.CapiTimerExpired(1, 0);
    driver.CapiServiceEvent(EVT_COMM_NOTIFY, 0, 1);
    EXPECT_EQ(driver.CapiRegister(buffer, 1, 2, 3, 4), 0);
    EXPECT_EQ(driver.CapiRelease(1), 0);
    EXPECT_EQ(driver.CapiPutMessage(1, buffer), 0);

    EXPECT_TRUE(window.received.empty());
}

TEST_F(StandInDriverTest, AWindowThatIsGoneIsNoFault)
{
    StandInDriver driver;
    const HWND gone = window.Handle();
    window.DestroyHandle();
    driver.CapiControl(CTL_SET_WINDOW, gone);
    driver.CapiControl(CTL_SET_WINDOW, 0);
    EXPECT_TRUE(window.received.empty());
}
