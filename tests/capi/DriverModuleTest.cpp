/*
 * Loads real shared libraries through LoadDriverModule and checks both outcomes: a driver object
 * with an empty error, or no driver and a one-line error. The good module reports its calls as
 * debug texts, which a DebugOutputCapture collects for comparison. Where the capture is created
 * relative to the load decides whether the attach text is among them. Requests that travel back
 * from a module are answered by a RecordingWindow.
 */
#include "capi/DriverModule.h"

#include "capi/SettingsBlock.h"
#include "platform/DebugOutput.h"
#include "platform/GlobalMemory.h"
#include "platform/TestClock.h"
#include "platform/Window.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>


using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns a result.
DriverModuleLoad LoadGoodModule()
{
    DriverModuleLoad load = LoadDriverModule(GOOD_DRIVER_MODULE);
    EXPECT_EQ(load.error, "");
    EXPECT_NE(load.driver, nullptr);
    return load;
}

} // namespace

TEST(DriverModule, FailuresNameTheModuleAndTheFault)
{
    TempDir dir;
    const std::string missing = dir.File("missing.so");
    const std::string notALibrary = dir.File("notes.so");
    // The file exists but has no library format, so this row fails for another reason than the
    // missing one.
    WriteFileText(notALibrary, "not a shared library\n");
    const std::string noPutMessage = NO_PUT_MESSAGE_DRIVER_MODULE;
    const std::string refusing = REFUSING_DRIVER_MODULE;
    const std::string unrelated = UNRELATED_LIBRARY;

    // The loader's own faults are given whole; dlopen's reason follows the others.
    struct Row {
        std::string path;
        std::string expected;
        // True compares the complete error; false compares just its beginning, since the rest is
        // the system's own wording and varies.
        bool whole;
    };
    // The unrelated library shows that all missing required exports are listed in one error, with
    // the plural "exports", while a single missing one gives "export". CapiAttachHost counts as
    // required; CapiGetMessage and the other optional ones are not named.
    const Row rows[] = {
        {missing, "vemtix: cannot load driver module '" + missing + "': ", false},
        {notALibrary, "vemtix: cannot load driver module '" + notALibrary + "': ", false},
        // A bare name is a file of the current directory, never the system's library.
        {"libc.so.6", "vemtix: cannot load driver module 'libc.so.6': ", false},
        {noPutMessage, "vemtix: driver module '" + noPutMessage + "' lacks the export 'CapiPutMessage'",
         true},
        {unrelated, "vemtix: driver module '" + unrelated + "' lacks the exports 'CapiControl', "
                    "'CapiTimerExpired', 'CapiServiceEvent', 'CapiRegister', 'CapiRelease', "
                    "'CapiPutMessage', 'CapiAttachHost'",
         true},
        {refusing, "vemtix: driver module '" + refusing + "' refused to attach (CapiAttachHost returned 1)",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const DriverModuleLoad load = LoadDriverModule(row.path);
        EXPECT_EQ(load.driver, nullptr);
        if (row.whole)
            EXPECT_EQ(load.error, row.expected);
        else
            EXPECT_THAT(load.error, StartsWith(row.expected));
        // The error has to stay on one line, even where the system's reason is appended.
        EXPECT_EQ(load.error.find('\n'), std::string::npos);
    }
    EXPECT_THAT(LoadDriverModule(missing).error, HasSubstr("No such file"));
}

TEST(DriverModule, ModuleIsAttachedOnceWithTheHostTable)
{
    // Must exist before the load, because the module writes its attach text while it is being
    // loaded.
    DebugOutputCapture capture;
    const DriverModuleLoad load = LoadGoodModule();
    EXPECT_THAT(capture.Texts(), ElementsAre("CapiAttachHost size=" + std::to_string(sizeof(CapiHostApi)) + " count=1"));
}

TEST(DriverModule, EveryExportIsCalledWithItsArgumentsAndGivesItsResult)
{
    // Fixes the tick count, so that the text of CapiTimerExpired can be expected to end in "at
    // 123456".
    TestClock clock(123456);
    const DriverModuleLoad load = LoadGoodModule();
    // Created after the load, so the attach text is not part of the list expected below.
    DebugOutputCapture capture;
    char buffer[4] = {};
    unsigned char message[16] = {16, 0};

    // Arguments at the top of their ranges would show a narrowing or a sign change on the way:
    // 0xFFFFFFFF must be printed as 4294967295, not -1.
    load.driver->CapiControl(CTL_RD_TRACE_ON, 0xFFFFFFFFu);
    load.driver->CapiTimerExpired(8, 0xFFFF);
    load.driver->CapiServiceEvent(EVT_CALLBACK, REQ_CALLBACK, 0x80000000u);
    // The module returns the sum of the four words, 1 + 2 + 3 + 4 = 10, so a lost argument changes
    // the result.
    EXPECT_EQ(load.driver->CapiRegister(buffer, 1, 2, 3, 4), 10);
    EXPECT_EQ(load.driver->CapiRelease(41), 42);
    EXPECT_EQ(load.driver->CapiPutMessage(7, message), 7);

    // The three letters and their terminator fill the four bytes of buffer exactly.
    EXPECT_STREQ(buffer, "reg");
    EXPECT_THAT(capture.Texts(),
                ElementsAre("CapiControl 7 4294967295", "CapiTimerExpired 8 65535 at 123456",
                            "CapiServiceEvent 1 9 2147483648", "CapiRegister 1 2 3 4",
                            "CapiRelease 41", "CapiPutMessage 7 length=16"));
}

TEST(DriverModule, RequestSentFromInsideACallIsHandledAtOnce)
{
    const DriverModuleLoad load = LoadGoodModule();
    RecordingWindow window;
    const UINT notifyMessage = RegisterWindowMessage("CAPI_NOTIFY_MESSAGE");
    std::string settingsSeen;
    // Stands in for the program's window. It runs inside CapiControl below, reads the block behind
    // the handle in lParam, and leaves settingsSeen empty if the block cannot be locked or is too
    // small, which fails the test.
    window.handler = [&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != notifyMessage || wParam != REQ_SET_SETTINGS)
            return 0;
        const auto handle = static_cast<HGLOBAL>(lParam);
        const auto* block = static_cast<const char*>(GlobalLock(handle));
        if (block && GlobalSize(handle) >= SettingsBlock::kMinimumSize)
            settingsSeen = std::to_string(SettingsBlock::GetWord(block, SettingsBlock::kPortIndexOffset)) +
                           " " + std::to_string(SettingsBlock::GetWord(block, SettingsBlock::kSpeedIndexOffset)) +
                           " " + (block + SettingsBlock::kInitStringOffset);
        GlobalUnlock(handle);
        // The answer needs more than 16 bits, so a cut result would show. In decimal it is
        // 305419896, the number in the module's text below.
        return 0x12345678;
    };
    DebugOutputCapture capture;

    // No event loop runs in this test, so the request can reach the handler only by a direct send
    // during this call.
    load.driver->CapiControl(CTL_SET_WINDOW, window.Handle());

    EXPECT_EQ(settingsSeen, "2 3 ATE0");
    EXPECT_THAT(capture.Texts(), ElementsAre("CapiControl 1 " + std::to_string(window.Handle()),
                                             "REQ_SET_SETTINGS answered 305419896"));
}

TEST(DriverModule, OptionalExportsAreBoundWhenTheModuleHasThemAndAnsweredWrongCommandWhenNot)
{
    const DriverModuleLoad full = LoadDriverModule(OPTIONAL_EXPORTS_DRIVER_MODULE);
    ASSERT_NE(full.driver, nullptr) << full.error;
    // 0x1F has five bits set, as many as there are optional calls tried below.
    EXPECT_EQ(full.driver->Offers(), 0x1Fu);
    void* message = nullptr;
    EXPECT_EQ(full.driver->CapiGetMessage(3, &message), CAPI_INFO_OK);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(static_cast<const unsigned char*>(message)[4], 0x05);
    // The module answers application 3 and refuses 4, so the id must reach it unchanged.
    EXPECT_EQ(full.driver->CapiGetMessage(4, &message), CAPI_INFO_WRONG_APP_ID);
    EXPECT_EQ(full.driver->CapiInstalled(), CAPI_INFO_OK);
    char text[CAPI_MANUFACTURER_SIZE] = {};
    EXPECT_EQ(full.driver->CapiGetManufacturer(text), CAPI_INFO_OK);
    EXPECT_STREQ(text, "optional maker");
    DWORD version[4] = {};
    EXPECT_EQ(full.driver->CapiGetVersion(version), CAPI_INFO_OK);
    EXPECT_THAT(version, ElementsAre(1, 1, 7, 9));
    char serial[CAPI_SERIAL_NUMBER_SIZE] = {};
    EXPECT_EQ(full.driver->CapiGetSerialNumber(serial), CAPI_INFO_OK);
    EXPECT_STREQ(serial, "4711");

    const DriverModuleLoad bare = LoadGoodModule();
    EXPECT_EQ(bare.driver->Offers(), 0u);
    // Any non-null value will do: it lets the check below prove that the call cleared the pointer
    // even though the module lacks the export.
    message = &message;
    EXPECT_EQ(bare.driver->CapiGetMessage(1, &message), CAPI_INFO_WRONG_COMMAND);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(bare.driver->CapiInstalled(), CAPI_INFO_WRONG_COMMAND);
    EXPECT_EQ(bare.driver->CapiGetManufacturer(text), CAPI_INFO_WRONG_COMMAND);
}
