/*
 * Checks the Capi functions that pass calls on to whichever driver is installed. With no driver
 * they return zero; with a fake one, the arguments, results and order of calls must come through
 * unchanged. The installed driver is state shared by the whole process, so each test sets it
 * before calling.
 */
#include "capi/Capi.h"

#include "platform/Comm.h"
#include "tests/support/FakeDriver.h"

#include <gmock/gmock.h>

using testing::ElementsAre;

TEST(Capi, WithoutADriverEveryCallDoesNothingAndAnswersZero)
{
    SetCapiDriver(nullptr);
    char buffer[4] = {};
    CapiControl(CTL_SET_WINDOW, 1);
    CapiTimerExpired(1, 0);
    CapiServiceEvent(EVT_CALLBACK, REQ_CALLBACK, 7);
    EXPECT_EQ(CapiRegister(buffer, 1, 2, 3, 4), 0);
    EXPECT_EQ(CapiRelease(1), 0);
    EXPECT_EQ(CapiPutMessage(1, buffer), 0);
    EXPECT_EQ(InstalledCapiDriver(), nullptr);
}

TEST(Capi, EveryCallReachesTheInstalledDriverWithItsArgumentsUnchanged)
{
    FakeDriver driver;
    // Adding the first and last WORD shows that both arrive in place: 1 + 0xF000 gives the 0xF001
    // expected below.
    driver.onRegister = [](void*, WORD a, WORD, WORD, WORD d) { return static_cast<WORD>(a + d); };
    driver.onRelease = [](WORD appId) { return static_cast<WORD>(appId + 1); };
    driver.onPutMessage = [](WORD, void*) { return WORD{0xFFFF}; };
    // Declared after driver, so it is destroyed first and does not outlive the driver it refers
    // to.
    ScopedCapiDriver installed(driver);
    char buffer[4] = {};
    char message[4] = {};

    CapiControl(CTL_SET_COMM_ID, 0xFFFFFFFFu);
    CapiTimerExpired(8, 0xABCD);
    CapiServiceEvent(EVT_CALLBACK, REQ_CALLBACK, 0x80000001u);
    EXPECT_EQ(CapiRegister(buffer, 1, 2, 3, 0xF000), 0xF001);
    EXPECT_EQ(CapiRelease(41), 42);
    EXPECT_EQ(CapiPutMessage(0x1234, message), 0xFFFF);

    // ElementsAre requires exactly these six calls in this order. For the two calls with a buffer,
    // the pointer itself is compared too.
    EXPECT_THAT(driver.calls,
                ElementsAre(DriverCall{"CapiControl", {CTL_SET_COMM_ID, 0xFFFFFFFFu}},
                            DriverCall{"CapiTimerExpired", {8, 0xABCD}},
                            DriverCall{"CapiServiceEvent", {EVT_CALLBACK, REQ_CALLBACK, 0x80000001u}},
                            DriverCall{"CapiRegister", {1, 2, 3, 0xF000}, buffer},
                            DriverCall{"CapiRelease", {41}},
                            DriverCall{"CapiPutMessage", {0x1234}, message}));
}
