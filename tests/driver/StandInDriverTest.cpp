// The stand-in driver against a window that plays the service window's part: it
// keeps every request, answers them the way the program does (a port on a
// pseudo-terminal for the line, eight timer slots, the posted callback), and
// reads each trace line out of the TraceBlock. The test plays the adapter on the
// pseudo-terminal's master and forwards its serial notifications itself.
#include "driver/StandInDriver.h"

#include "capi/HostApi.h"
#include "capi/SettingsBlock.h"
#include "platform/Comm.h"
#include "platform/Directories.h"
#include "platform/GlobalMemory.h"
#include "platform/ProfileFile.h"
#include "platform/TestClock.h"
#include "platform/Window.h"
#include "tests/support/CaseName.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace std::string_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// One request as the window received it, with wParam as the type and lParam as the argument. The
// defaulted comparison lets a test match whole requests, handles included, not just their types.
struct Request {
    WPARAM type;
    LPARAM argument;
    bool operator==(const Request&) const = default;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// Request. Without it a failed ElementsAre would print the struct as raw bytes.
void PrintTo(const Request& request, std::ostream* out)
{
    *out << "{" << request.type << ", " << request.argument << "}";
}

// A copy of the block's contents, so later writes to the block by the driver or a test do not
// change what was seen.
struct Settings {
    WORD portIndex;
    WORD speedIndex;
    std::string initString;
    // True when the bytes from the end of the text to the end of the block are zero, the
    // terminator among them.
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
    // The text length is bounded at one more than the allowed maximum. A string that was not cut
    // or not terminated then shows up as too long, instead of the read running on through the
    // block.
    Settings settings{SettingsBlock::GetWord(block, SettingsBlock::kPortIndexOffset),
                      SettingsBlock::GetWord(block, SettingsBlock::kSpeedIndexOffset),
                      std::string(text, strnlen(text, SettingsBlock::kInitStringMaxLength + 1)), true};
    // Starts at the byte right after the text, so the terminator is checked too: for "ATZ" that is
    // offset + 3, for an empty string the first byte of the field.
    for (DWORD i = SettingsBlock::kInitStringOffset + settings.initString.size(); i < size; ++i)
        settings.restIsZero = settings.restIsZero && block[i] == 0;
    GlobalUnlock(handle);
    return settings;
}

// Low byte first, the order in which the message fields travel: 0x0102 becomes 02 01.
std::string Word(WORD value)
{
    // The braces build the string from a list of two characters, so zero bytes are kept: Word(0)
    // is two bytes long, not empty.
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A CAPI 1.1 message with its length field filled in.
std::string Message(WORD appId, BYTE command, BYTE subcommand, WORD number, const std::string& parameters = "")
{
    // The length counts the eight header bytes as well as the parameters. One parameter byte gives
    // 9, so such a message starts 09 00.
    const auto length = static_cast<WORD>(8 + parameters.size());
    // The sum starts with a std::string, so each following char is appended as one byte. Starting
    // with the two chars would add them as integers.
    return Word(length) + Word(appId) + static_cast<char>(command) + static_cast<char>(subcommand) + Word(number) +
           parameters;
}

// A CONNECT_CONF or DISCONNECT_CONF of PLCI 1.
std::string Confirmation(WORD appId, BYTE command, WORD number, WORD info = 0)
{
    return Message(appId, command, 0x01, number, Word(1) + Word(info));
}

constexpr BYTE kConnect = 0x02;
constexpr BYTE kDisconnect = 0x04;
constexpr BYTE kDataB3 = 0x86;
// A DATA_B3_REQ of application 1 on NCCI 1, its data right behind it and its Data
// field, by default, the offset of the data.
std::string DataB3Req(WORD number, const std::string& data, DWORD dataField = 19)
{
    return Message(1, kDataB3, 0x00, number,
                   Word(1) + Word(static_cast<WORD>(data.size())) + Word(static_cast<WORD>(dataField & 0xFFFF)) +
                       Word(static_cast<WORD>(dataField >> 16)) + std::string(3, '\0')) +
           data;
}

// A CONNECT_REQ of 20 bytes: the header and twelve bytes of parameters.
const std::string kConnectReq = Message(1, kConnect, 0x00, 5, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C");

// A global memory block holding `bytes` at `offset`, locked while it lives, as an
// application's message buffer is.
class MessageBlock {
public:
    // The block may be larger than the message, and the message may start inside it. The offset
    // must not exceed the size, as the unsigned subtraction below would wrap around.
    MessageBlock(const std::string& bytes, DWORD size, DWORD offset = 0)
        : m_handle(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)), m_base(static_cast<char*>(GlobalLock(m_handle)))
    {
        // Copies only what fits behind the offset, so a case can describe a message that runs out
        // of its block: 20 bytes at offset 24 of a 40-byte block leave 16 bytes copied.
        std::memcpy(m_base + offset, bytes.data(), std::min<std::size_t>(bytes.size(), size - offset));
        m_address = m_base + offset;
    }
    // A block that ends exactly where the bytes end. Used as a temporary in a call, it is freed at
    // the end of that statement, so the driver has to be done with the memory when the put
    // returns.
    explicit MessageBlock(const std::string& bytes) : MessageBlock(bytes, static_cast<DWORD>(bytes.size())) {}
    ~MessageBlock()
    {
        GlobalUnlock(m_handle);
        GlobalFree(m_handle);
    }
    // A copy would unlock and free the same handle a second time.
    MessageBlock(const MessageBlock&) = delete;
    MessageBlock& operator=(const MessageBlock&) = delete;

    // The start of the message, which lies inside the block when an offset was given. The handle
    // is unlocked through m_handle and not through this address.
    void* Address() const { return m_address; }

private:
    // Has to be declared before m_base: members are initialised in declaration order, and the
    // initialiser of m_base locks this handle.
    HGLOBAL m_handle;
    char* m_base;
    char* m_address;
};

// Connects a real driver to a window whose handler is Serve. A test calls a driver entry point,
// the driver's requests come back through the window into `requests`, and trace lines are copied
// into `lines`. Serve may call the driver again before the first call has returned, just as the
// driver's own requests can nest.
class StandInDriverTest : public testing::Test {
protected:
    // The Windows directory and the COM1 device are settings of the whole process, so their old
    // values are kept here and put back in the destructor.
    StandInDriverTest() : savedWindows(GetWindowsDirectory()), savedPort(CommPortDevice(kPort))
    {
        // Gives each test an empty directory of its own for Vemtix.INI. It has to be in place
        // before a test writes a setting or announces the window, as the driver reads its settings
        // then.
        SetWindowsDirectory(dir.File("windows"));
        SetCommPortDevice(kPort, adapter.DevicePath());
        // What Serve returns is the driver's answer to a sent request, for example the slot number
        // for REQ_SET_TIMER. Other window messages get 0 and are not recorded as requests.
        window.handler = [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return message == notifyMessage ? Serve(wParam, lParam) : 0;
        };
    }

    ~StandInDriverTest() override
    {
        // The driver goes first, while the window, the port and the recorded state still exist for
        // whatever its destructor does.
        driver.reset();
        // A test may end with the line still open, as after a close that was refused. The port has
        // to be closed before its device is switched back.
        if (commId >= 0)
            CloseComm(commId);
        SetCommPortDevice(kPort, savedPort);
        SetWindowsDirectory(savedWindows);
    }

    // The program's side of each request.
    LRESULT Serve(WPARAM type, LPARAM argument)
    {
        // Recorded before it is served, so an outer request stands before the ones it causes:
        // REQ_CALLBACK comes before the REQ_ADD_LIST that the driver sends from inside that
        // callback.
        requests.push_back(Request{type, argument});
        // Handles, comm ids, port indexes, timer periods and slot numbers are 16 bits wide and
        // arrive in the low word.
        const WORD low = LOWORD(static_cast<DWORD>(argument));
        switch (type) {
        case REQ_OPEN_LINE:
            return OpenLine(low);
        case REQ_CLOSE_LINE:
            // The adapter goes back to command mode first; a port that cannot take
            // that stays open.
            if (static_cast<std::int16_t>(low) != commId || WriteComm(commId, "ATCM0\r", 6) != 6 ||
                CloseComm(commId) != 0)
                return 0;
            // Forgotten only after a successful close. After a refusal the id stays, so the
            // fixture's destructor still closes the port.
            commId = -1;
            return 1;
        case REQ_SET_SETTINGS:
            settingsBlock = low;
            // Read inside the request itself, so a driver that filled the block only after handing
            // it over would be caught.
            settingsOnArrival = ReadSettings(low);
            return 1;
        case REQ_SET_TRACE_BLOCK:
            traceBlock = low;
            return 1;
        // Gives out the lowest free slot, numbered from 1, because 0 is the answer for "none
        // free". With slots 1 and 3 taken, the next request gets 2.
        case REQ_SET_TIMER:
            for (WORD slot = 1; slot <= 8; ++slot)
                if (!timerSlots[slot - 1]) {
                    timerSlots[slot - 1] = true;
                    periods[slot - 1] = low;
                    return slot;
                }
            return 0;
        case REQ_CLEAR_TIMER:
        case REQ_RESET_TIMER: {
            // The range is tested first, so a slot number of 0 or 9 does not index outside the
            // array. Clearing or resetting a slot that is not in use answers 0.
            const bool used = low >= 1 && low <= 8 && timerSlots[low - 1];
            if (used && type == REQ_CLEAR_TIMER)
                timerSlots[low - 1] = false;
            return used ? 1 : 0;
        }
        case REQ_CALLBACK:
            // Runs the driver's callback work inside the request. Trace lines that it writes are
            // therefore served here before REQ_CALLBACK is answered.
            driver->CapiServiceEvent(EVT_CALLBACK, REQ_CALLBACK, static_cast<DWORD>(argument));
            return 1;
        case REQ_ADD_LIST:
            if (const auto* text = static_cast<const char*>(GlobalLock(traceBlock))) {
                // The text has to be copied now, because the driver passes its lines through this
                // one block. The length is bounded by the block, in case a line has no terminator.
                lines.emplace_back(text, strnlen(text, GlobalSize(traceBlock)));
                GlobalUnlock(traceBlock);
            }
            if (onTraceLine) {
                // Once: what a message box's loop runs while the line's request waits.
                const auto nested = std::move(onTraceLine);
                // A moved-from std::function may still hold its target, so it is emptied
                // explicitly. The nested call usually writes trace lines of its own, which come
                // back here and would otherwise run it again without end.
                onTraceLine = nullptr;
                nested();
            }
            return 1;
        // The remaining requests, such as starting and stopping the tick or the aux block, need no
        // action here: they are recorded above and accepted.
        default:
            return 1;
        }
    }

    // As the program does: the id goes to the driver as soon as the port is open.
    LRESULT OpenLine(WORD portIndex)
    {
        // Indexes 0 to 3 stand for COM1 to COM4. A refused open answers 0, and the driver then
        // refuses the registration.
        if (refuseOpen || portIndex > 3)
            return 0;
        const std::string name = "COM" + std::to_string(portIndex + 1);
        // A failed open gives a negative id. The destructor's test for an open port relies on
        // that.
        commId = OpenComm(name.c_str(), 16384, 16384);
        if (commId < 0)
            return 0;
        // Reaches the driver while its own REQ_OPEN_LINE is still waiting for an answer, so it
        // knows the id by the time the request returns.
        driver->CapiControl(CTL_SET_COMM_ID, static_cast<DWORD>(commId));
        return 1;
    }

    // Announced and ready, with the start-up over (its posted callback delivered).
    void Start()
    {
        // The window comes first, as the ready line needs both a receiver and the trace block that
        // is handed over with it. Delivering the posted callback here keeps the ready line and the
        // stopping tick out of the requests that a test counts from its own mark.
        driver->CapiControl(CTL_SET_WINDOW, window.Handle());
        driver->CapiControl(CTL_READY, 0);
        QCoreApplication::sendPostedEvents();
    }

    // Needed by tests that look at the "app ..." lines for registering, putting and getting, which
    // are written only while the user trace is on.
    void StartWithUserTrace()
    {
        Start();
        driver->CapiControl(CTL_USER_TRACE_ON, 0);
    }

    // Waits until the device side holds `count` bytes (or 2 s went by: the bound
    // only ends a failing test), so that one notification finds them all.

    // The adapter's bytes, and the serial notification the program forwards for them.
    void AdapterSends(const std::string& bytes)
    {
        // A failed assertion leaves only this helper, not the test that called it; the test goes
        // on without the notification.
        ASSERT_TRUE(adapter.Write(bytes));
        adapter.WaitForDeviceInput(bytes.size());
        driver->CapiServiceEvent(EVT_COMM_NOTIFY, static_cast<WORD>(commId), CN_RECEIVE);
    }

    // Used with a mark: a test notes requests.size(), makes one call and gets the types of just
    // the requests that followed. A mark at the end gives an empty list.
    std::vector<WPARAM> TypesFrom(std::size_t first) const
    {
        std::vector<WPARAM> types;
        for (std::size_t i = first; i < requests.size(); ++i)
            types.push_back(requests[i].type);
        return types;
    }

    // The argument of the last request of `type`; -1 when there was none.
    LPARAM LastArgumentOf(WPARAM type) const
    {
        for (auto request = requests.rbegin(); request != requests.rend(); ++request)
            if (request->type == type)
                return request->argument;
        return -1;
    }

    int SlotsInUse() const { return static_cast<int>(std::count(timerSlots.begin(), timerSlots.end(), true)); }

    // Has to be called before CTL_SET_WINDOW, when the driver fills its settings block from the
    // file. The file lies in the directory that the constructor set.
    void WriteSetting(const char* key, const char* value)
    {
        ASSERT_TRUE(WritePrivateProfileString("CapiInfo", key, value, "Vemtix.INI"));
    }

    static constexpr int kPort = 1; // COM1, the default port

    TempDir dir;
    std::string savedWindows;
    std::string savedPort;
    PtyPair adapter;
    // Registering the same string gives the same number throughout the process, so this equals the
    // message that the driver's requests carry.
    const UINT notifyMessage = RegisterWindowMessage("CAPI_NOTIFY_MESSAGE");
    RecordingWindow window;
    // Created before the constructor's body redirects the Windows directory. That works because
    // the settings are read at CTL_SET_WINDOW and not on construction.
    std::unique_ptr<StandInDriver> driver = std::make_unique<StandInDriver>(HostApiTable());

    std::vector<Request> requests;
    std::vector<std::string> lines;
    // The driver owns this block. A test may write into it to play a user's change on the settings
    // page.
    HGLOBAL settingsBlock = 0;
    HGLOBAL traceBlock = 0;
    std::optional<Settings> settingsOnArrival;
    // Slot n is kept at index n - 1.
    std::array<bool, 8> timerSlots{};
    std::array<WORD, 8> periods{};
    // Makes the next opens fail while it is set, like a port with no adapter behind it.
    bool refuseOpen = false;
    std::int16_t commId = -1;
    // Runs once, from inside the next trace line and before its request is answered. A test uses
    // it to call the driver again in the middle of a call.
    std::function<void()> onTraceLine;
};

} // namespace

// No posted events are delivered here, so the three requests have to come within the control call
// itself. The handles must differ, as the window tells the blocks apart by nothing but their
// requests.
TEST_F(StandInDriverTest, SetWindowHandsOverTheThreeBlocksAtOnce)
{
    driver->CapiControl(CTL_SET_WINDOW, window.Handle());

    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].type, REQ_SET_SETTINGS);
    EXPECT_EQ(requests[1].type, REQ_SET_TRACE_BLOCK);
    EXPECT_EQ(requests[2].type, REQ_SET_AUX_BLOCK);
    EXPECT_EQ(GlobalSize(requests[0].argument), 64u);
    EXPECT_EQ(GlobalSize(requests[1].argument), 256u);
    EXPECT_EQ(GlobalSize(requests[2].argument), 64u);
    EXPECT_NE(requests[0].argument, requests[1].argument);
    EXPECT_NE(requests[1].argument, requests[2].argument);
    EXPECT_NE(requests[0].argument, requests[2].argument);
}

namespace {

// One row of file contents and the block they should lead to. For the three texts, null and "" are
// different cases: a missing InitString gives the default ATZ, while an empty one stays empty.
struct SettingsCase {
    const char* name;
    const char* comId;      // null: no such key
    const char* baudRate;
    const char* initString;
    WORD portIndex;
    WORD speedIndex;
    std::string shownInit;
};

// Shows the row by its name in a failure message, rather than by its bytes.
void PrintTo(const SettingsCase& row, std::ostream* out) { *out << row.name; }

class SettingsFileTest : public StandInDriverTest, public testing::WithParamInterface<SettingsCase> {};

} // namespace

TEST_P(SettingsFileTest, FillsTheSettingsBlockBeforeHandingItOver)
{
    const SettingsCase& row = GetParam();
    if (row.comId)
        WriteSetting("ComId", row.comId);
    if (row.baudRate)
        WriteSetting("BaudRate", row.baudRate);
    if (row.initString)
        WriteSetting("InitString", row.initString);
    driver->CapiControl(CTL_SET_WINDOW, window.Handle());

    // Asserted and not just expected, because the lines below read through the optional.
    ASSERT_TRUE(settingsOnArrival.has_value());
    EXPECT_EQ(settingsOnArrival->portIndex, row.portIndex);
    EXPECT_EQ(settingsOnArrival->speedIndex, row.speedIndex);
    EXPECT_EQ(settingsOnArrival->initString, row.shownInit);
    EXPECT_TRUE(settingsOnArrival->restIsZero);
}

// A value counts only if it is a single digit in range, blanks around it allowed: 0 to 3 for the
// port and 0 to 4 for the speed. Anything else gives the default, 0 or 2. So "4" and "5" are both
// one too high, and "12" is refused rather than read as 1. The last row's 36 characters are cut to
// the first 30.
INSTANTIATE_TEST_SUITE_P(Values, SettingsFileTest,
    testing::Values(SettingsCase{"NoFile", nullptr, nullptr, nullptr, 0, 2, "ATZ"},
                    SettingsCase{"Saved", "1", "3", "AT&F", 1, 3, "AT&F"},
                    SettingsCase{"HighestIndexesAndAnEmptyInitString", "3", "4", "", 3, 4, ""},
                    SettingsCase{"OutOfRange", "4", "5", nullptr, 0, 2, "ATZ"},
                    SettingsCase{"NotOneDigit", "1.5", "12", "ATZ", 0, 2, "ATZ"},
                    SettingsCase{"NotANumber", "x", "-1", "ATZ", 0, 2, "ATZ"},
                    // What Save Settings writes for a list without a selection: '0' - 1.
                    SettingsCase{"NoSelection", "/", "", "ATZ", 0, 2, "ATZ"},
                    SettingsCase{"BlanksAroundADigit", " 2 ", "\t1", "ATE0", 2, 1, "ATE0"},
                    SettingsCase{"InitStringLongerThanTheBlockHolds", "0", "0",
                                 "AT&F&C1&D2S0=0E1V1Q0X4&K3&Q5W2S95=44", 0, 0,
                                 "AT&F&C1&D2S0=0E1V1Q0X4&K3&Q5W2"}),
    CaseName());

TEST_F(StandInDriverTest, AWindowAnnouncedAgainGetsTheSameBlocks)
{
    driver->CapiControl(CTL_SET_WINDOW, window.Handle());
    RecordingWindow second;
    // The copied handler still refers to this fixture, so the requests to both windows end up in
    // one list: three from the first window, then three from the second.
    second.handler = window.handler;
    driver->CapiControl(CTL_SET_WINDOW, second.Handle());

    ASSERT_EQ(requests.size(), 6u);
    EXPECT_THAT(std::vector<Request>(requests.begin() + 3, requests.end()),
                ElementsAre(requests[0], requests[1], requests[2]));
    EXPECT_EQ(window.Count(notifyMessage), 3);
    EXPECT_EQ(second.Count(notifyMessage), 3);
}

TEST_F(StandInDriverTest, BlocksGoWithTheDriver)
{
    driver->CapiControl(CTL_SET_WINDOW, window.Handle());
    driver.reset();
    // Still three: the destructor frees the blocks without sending a request. The window keeps
    // handles that are dead from here on, for which GlobalSize gives 0.
    ASSERT_EQ(requests.size(), 3u);
    for (const Request& request : requests)
        EXPECT_EQ(GlobalSize(request.argument), 0u);
}

TEST_F(StandInDriverTest, AWindowThatIsGoneIsNoFault)
{
    // Taken before the window is destroyed, so the driver is given a handle that was once valid.
    // The null handle further down is the other way to have no receiver. In both cases the open
    // request gets no answer, so registering fails with 0.
    const HWND gone = window.Handle();
    window.DestroyHandle();
    driver->CapiControl(CTL_SET_WINDOW, gone);
    driver->CapiControl(CTL_READY, 0);
    driver->CapiControl(CTL_SET_WINDOW, 0);
    driver->CapiControl(CTL_RD_TRACE_ON, 0);
    EXPECT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 0);
    EXPECT_TRUE(window.received.empty());
}

TEST_F(StandInDriverTest, ReadyStartsTheTickAndOnceTheStartUpIsOverNamesTheDriverAndItsPort)
{
    WriteSetting("ComId", "2");
    WriteSetting("BaudRate", "4");
    driver->CapiControl(CTL_SET_WINDOW, window.Handle());
    // Set after the three block requests, so that only what CTL_READY causes is counted.
    const std::size_t mark = requests.size();
    driver->CapiControl(CTL_READY, 0);
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_START_TIMER));

    // The program's log is open only after its first display: the line comes with
    // the posted callback, with the traces off, and then the tick stops, as there
    // is nothing to time.
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_START_TIMER, REQ_CALLBACK, REQ_ADD_LIST, REQ_STOP_TIMER));
    EXPECT_EQ(LastArgumentOf(REQ_CALLBACK), 0);
    // The file's indexes count from 0: ComId 2 is COM3, and BaudRate 4 is the fifth and highest
    // speed, 115200.
    EXPECT_THAT(lines, ElementsAre("CAPI 1.1 stand-in driver ready on COM3 at 115200 bit/s"));
}

TEST_F(StandInDriverTest, TheFirstRegistrationOpensTheLineAndTheLastReleaseClosesIt)
{
    StartWithUserTrace();
    std::size_t mark = requests.size();
    EXPECT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 1);
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_OPEN_LINE, REQ_ADD_LIST));
    EXPECT_EQ(LastArgumentOf(REQ_OPEN_LINE), 0);
    const std::int16_t lineId = commId;
    ASSERT_GE(lineId, 0);
    // The second and third applications share the open line; only the first registration sent
    // REQ_OPEN_LINE.
    EXPECT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 2);
    EXPECT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 3);

    mark = requests.size();
    // Released out of order on purpose: the line belongs to whoever is left, not to the
    // application that opened it.
    EXPECT_EQ(driver->CapiRelease(2), 1);
    EXPECT_EQ(driver->CapiRelease(1), 1);
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_ADD_LIST, REQ_ADD_LIST));
    // Ids that are not registered change nothing.
    mark = requests.size();
    EXPECT_EQ(driver->CapiRelease(1), 0);
    EXPECT_EQ(driver->CapiRelease(7), 0);
    EXPECT_EQ(driver->CapiRelease(0), 0);
    EXPECT_TRUE(TypesFrom(mark).empty());

    // The mark is still good here, as the refused releases sent nothing. The requests after it all
    // come from this last release.
    EXPECT_EQ(driver->CapiRelease(3), 1);
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_CLOSE_LINE, REQ_ADD_LIST));
    EXPECT_EQ(LastArgumentOf(REQ_CLOSE_LINE), lineId);
    EXPECT_EQ(commId, -1);
    EXPECT_THAT(lines, ElementsAre(testing::_, "app 1 registered, line open on COM1", "app 2 registered",
                                   "app 3 registered", "app 2 released", "app 1 released",
                                   "app 3 released, line closed"));

    // Ids are given again from 1, on the port the block names now (as after Apply).
    auto* block = static_cast<BYTE*>(GlobalLock(settingsBlock));
    // The driver reads the port index from the block at each opening, so index 1 takes the next
    // registration to COM2 without any control call.
    SettingsBlock::PutWord(block, SettingsBlock::kPortIndexOffset, 1);
    GlobalUnlock(settingsBlock);
    PtyPair second;
    const std::string saved = CommPortDevice(2);
    SetCommPortDevice(2, second.DevicePath());
    EXPECT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(LastArgumentOf(REQ_OPEN_LINE), 1);
    EXPECT_EQ(lines.back(), "app 1 registered, line open on COM2");
    EXPECT_EQ(driver->CapiRelease(1), 1);
    // The fixture restores COM1 only, so this test puts COM2 back itself, after the release has
    // closed the port.
    SetCommPortDevice(2, saved);
}

TEST_F(StandInDriverTest, ARegistrationWhoseLineDoesNotOpenFailsAndKeepsNoId)
{
    StartWithUserTrace();
    refuseOpen = true;
    const std::size_t before = lines.size();
    EXPECT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 0);
    EXPECT_THAT(std::vector<std::string>(lines.begin() + before, lines.end()),
                ElementsAre("line could not be brought up on COM1",
                            "registration refused: the line on COM1 did not open"));
    // Nothing is registered: a release changes nothing, and the next try opens again.
    std::size_t mark = requests.size();
    EXPECT_EQ(driver->CapiRelease(1), 0);
    EXPECT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), CAPI_INFO_WRONG_APP_ID);
    EXPECT_EQ(lines.back(), "app 1 put refused: not registered");
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_ADD_LIST));

    refuseOpen = false;
    mark = requests.size();
    EXPECT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 1);
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_OPEN_LINE, REQ_ADD_LIST));
    EXPECT_EQ(driver->CapiRelease(1), 1);
}

// The bring-up itself fails without a word, so this line is all that the trace list
// shows of a port with no adapter behind it: with no trace level on, and with either.
TEST_F(StandInDriverTest, ALineThatDoesNotComeUpIsTracedWhateverTheTraceLevels)
{
    Start();
    refuseOpen = true;
    // The controls add up: in the third round the R&D trace from the second is still on. The 0
    // sends no control, so the first round runs with both traces off.
    for (const WORD level : {WORD{0}, WORD{CTL_RD_TRACE_ON}, WORD{CTL_USER_TRACE_ON}}) {
        if (level != 0)
            driver->CapiControl(level, 0);
        const std::size_t before = lines.size();
        EXPECT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 0);
        // Guards the index below, which would lie past the end if no line had been written. Only
        // the first new line is compared, because what follows it depends on the trace level.
        ASSERT_GT(lines.size(), before) << "trace control " << level;
        EXPECT_EQ(lines[before], "line could not be brought up on COM1") << "trace control " << level;
    }
}

// The program's reason follows the line's words, cut with the line at its limit; an
// empty one, or a host table of a program without the entry, leaves the words alone.
TEST_F(StandInDriverTest, ALineThatDoesNotComeUpCarriesTheProgramsReason)
{
    const std::string prefix = "line could not be brought up on COM1";
    const std::string longReason(300, 'x');
    struct Row {
        const char* name;
        std::string reason;
        bool olderProgram;
        std::string line;
    };
    const Row rows[] = {
        {"reason", "no echo from /dev/ttyS0", false, prefix + ": no echo from /dev/ttyS0"},
        {"no reason", "", false, prefix},
        {"older program", "no echo from /dev/ttyS0", true, prefix},
        {"long reason", longReason, false, (prefix + ": " + longReason).substr(0, StandInDriver::kTraceLineMax)},
    };
    for (const Row& row : rows) {
        CapiHostApi host = HostApiTable();
        if (row.olderProgram)
            host.size = offsetof(CapiHostApi, GetLineFailure);
        driver = std::make_unique<StandInDriver>(host);
        Start();
        refuseOpen = true;
        SetLineFailure(row.reason);
        const std::size_t before = lines.size();
        EXPECT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 0) << row.name;
        ASSERT_GT(lines.size(), before) << row.name;
        EXPECT_EQ(lines[before], row.line) << row.name;
        driver.reset();
    }
    SetLineFailure({});
}

TEST_F(StandInDriverTest, AMessageReachesTheAdapterByteForByteAndItsConfirmationComesThroughTheCallback)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 1);
    // The message starts inside its block, after other bytes of the application.
    const MessageBlock block(kConnectReq, 100, 30);
    std::size_t mark = requests.size();
    EXPECT_EQ(driver->CapiPutMessage(1, block.Address()), 0);
    EXPECT_EQ(adapter.Read(kConnectReq.size()), kConnectReq);
    EXPECT_EQ(adapter.ReadWaiting(), "");
    EXPECT_EQ(lines.back(), "app 1 put CONNECT_REQ #5, 20 bytes");
    // A watchdog slot of its own, restarted from 0, and the tick for it.
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_ADD_LIST, REQ_SET_TIMER, REQ_RESET_TIMER, REQ_START_TIMER));
    EXPECT_EQ(LastArgumentOf(REQ_SET_TIMER), StandInDriver::kWatchdogTicks);
    const LPARAM slot = LastArgumentOf(REQ_RESET_TIMER);
    EXPECT_EQ(SlotsInUse(), 1);

    mark = requests.size();
    AdapterSends(Confirmation(1, kConnect, 5));
    // The slot is freed at once; the application hears of it outside the notification.
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_CLEAR_TIMER, REQ_STOP_TIMER));
    EXPECT_EQ(LastArgumentOf(REQ_CLEAR_TIMER), slot);
    EXPECT_EQ(SlotsInUse(), 0);
    EXPECT_EQ(lines.back(), "app 1 put CONNECT_REQ #5, 20 bytes");
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_CLEAR_TIMER, REQ_STOP_TIMER, REQ_CALLBACK, REQ_ADD_LIST));
    EXPECT_EQ(lines.back(), "app 1 got CONNECT_CONF #5, info 0x0000");
    EXPECT_EQ(driver->CapiRelease(1), 1);
}

TEST_F(StandInDriverTest, ADataB3RequestTakesItsDataToTheAdapterRightBehindIt)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 1);
    const std::string data(2048, 'q');
    const std::string request = DataB3Req(6, data);
    // Whatever lies behind the data in the block is not the message's.
    const MessageBlock block(request + "tail", static_cast<DWORD>(request.size() + 4));
    EXPECT_EQ(driver->CapiPutMessage(1, block.Address()), CAPI_INFO_OK);
    EXPECT_EQ(adapter.Read(request.size()), request);
    EXPECT_EQ(adapter.ReadWaiting(), "");
    EXPECT_EQ(lines.back(), "app 1 put DATA_B3_REQ #6, 2067 bytes");
    EXPECT_EQ(driver->CapiRelease(1), 1);
}

TEST_F(StandInDriverTest, TheTickRunsUntilTheLastWaitingRequestIsConfirmed)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 2);
    EXPECT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), 0);
    EXPECT_EQ(driver->CapiPutMessage(2, MessageBlock(Message(2, kDisconnect, 0x00, 9)).Address()), 0);
    // A response is not confirmed, so it is not watched.
    EXPECT_EQ(driver->CapiPutMessage(2, MessageBlock(Message(2, kConnect, 0x03, 10)).Address()), 0);
    EXPECT_EQ(SlotsInUse(), 2);
    adapter.Read(20 + 8 + 8);

    std::size_t mark = requests.size();
    // Several messages in one read, and one for a request nobody sent.
    AdapterSends(Confirmation(2, kDisconnect, 9, 0x3301) + Confirmation(2, kDisconnect, 77));
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_CLEAR_TIMER));
    EXPECT_EQ(SlotsInUse(), 1);
    mark = requests.size();
    AdapterSends(Confirmation(1, kConnect, 5));
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_CLEAR_TIMER, REQ_STOP_TIMER));
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre("app 2 got DISCONNECT_CONF #9, info 0x3301", "app 2 got DISCONNECT_CONF #77, info 0x0000",
                            "app 1 got CONNECT_CONF #5, info 0x0000"));
    driver->CapiRelease(1);
    driver->CapiRelease(2);
}

TEST_F(StandInDriverTest, ARequestWithoutConfirmationTimesOutInItsSlot)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), 0);
    const auto slot = static_cast<WORD>(LastArgumentOf(REQ_RESET_TIMER));

    std::size_t mark = requests.size();
    driver->CapiTimerExpired(slot, 0);
    EXPECT_EQ(lines.back(), "app 1 CONNECT_REQ #5 timed out: no confirmation within 3 s");
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_ADD_LIST, REQ_CLEAR_TIMER, REQ_STOP_TIMER));
    EXPECT_EQ(LastArgumentOf(REQ_CLEAR_TIMER), slot);

    // A confirmation that comes late still reaches the application; it has no slot to free.
    mark = requests.size();
    AdapterSends(Confirmation(1, kConnect, 5));
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_CALLBACK, REQ_ADD_LIST));
    EXPECT_EQ(lines.back(), "app 1 got CONNECT_CONF #5, info 0x0000");
    driver->CapiRelease(1);
}

// The watchdog of a request is cleared by its own confirmation only: one of the
// same application and command with another number leaves it waiting, whichever
// of the two requests that number belongs to.
TEST_F(StandInDriverTest, AConfirmationWithAnotherNumberLeavesTheWatchedRequestWaiting)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), 0); // #5
    const auto first = static_cast<WORD>(LastArgumentOf(REQ_RESET_TIMER));
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(Message(1, kConnect, 0x00, 6, "\x01\x02")).Address()), 0);
    const auto second = static_cast<WORD>(LastArgumentOf(REQ_RESET_TIMER));
    ASSERT_NE(first, second);
    adapter.Read(kConnectReq.size() + 10);

    // #6 answered: #5 still waits and times out in its slot.
    AdapterSends(Confirmation(1, kConnect, 6));
    EXPECT_EQ(SlotsInUse(), 1);
    EXPECT_EQ(LastArgumentOf(REQ_CLEAR_TIMER), second);
    driver->CapiTimerExpired(first, 0);
    EXPECT_EQ(lines.back(), "app 1 CONNECT_REQ #5 timed out: no confirmation within 3 s");
    EXPECT_EQ(SlotsInUse(), 0);

    // The other way round: #7 watched, a confirmation of #5 (late) and one of #8
    // (never sent) leave it; its own clears it.
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(Message(1, kConnect, 0x00, 7, "\x01\x02")).Address()), 0);
    AdapterSends(Confirmation(1, kConnect, 5) + Confirmation(1, kConnect, 8));
    EXPECT_EQ(SlotsInUse(), 1);
    AdapterSends(Confirmation(1, kConnect, 7));
    EXPECT_EQ(SlotsInUse(), 0);
    driver->CapiRelease(1);
}

// The adapter ends the calls of an application released while others keep the
// line; it is told with the driver's own manufacturer request.
TEST_F(StandInDriverTest, TheAdapterIsToldOfAReleaseWhileTheLineStaysOpen)
{
    Start();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 2);
    adapter.ReadWaiting();
    const std::size_t mark = requests.size();
    EXPECT_EQ(driver->CapiRelease(1), 1);
    EXPECT_EQ(adapter.Read(10), Message(1, 0xFF, 0x00, 0, Word(0x0001)));
    EXPECT_THAT(TypesFrom(mark), testing::Not(testing::Contains(REQ_SET_TIMER))) << "nothing confirms it";
    driver->CapiRelease(2);
}

TEST_F(StandInDriverTest, ReleasingFreesTheSlotsOfTheApplicationsRequestsAndDropsItsMessages)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 2);
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), 0);
    ASSERT_EQ(driver->CapiPutMessage(2, MessageBlock(Message(2, kConnect, 0x00, 6)).Address()), 0);
    EXPECT_EQ(SlotsInUse(), 2);
    AdapterSends(Message(1, kDataB3, 0x02, 3, "data"));

    EXPECT_EQ(driver->CapiRelease(1), 1);
    EXPECT_EQ(SlotsInUse(), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(lines.back(), "app 1 released");
    EXPECT_EQ(driver->CapiRelease(2), 1);
    EXPECT_EQ(SlotsInUse(), 0);
    EXPECT_EQ(requests.back().type, REQ_STOP_TIMER);
}

TEST_F(StandInDriverTest, AnAdapterThatHasGoneTakesNoMessageAndTheLineStaysOpenForTheNextApplication)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    adapter.CloseMaster();
    const std::size_t mark = requests.size();
    EXPECT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), CAPI_INFO_QUEUE_FULL);
    EXPECT_EQ(lines.back(), "app 1 put CONNECT_REQ #5 failed: the adapter took 0 of 20 bytes");
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_ADD_LIST));

    // The program cannot switch the adapter back: the line stays open, and the next
    // application gets it without another bring-up.
    EXPECT_EQ(driver->CapiRelease(1), 1);
    EXPECT_EQ(lines.back(), "app 1 released; the line did not close and stays open");
    EXPECT_GE(commId, 0);
    EXPECT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(lines.back(), "app 1 registered");
    const std::vector<WPARAM> types = TypesFrom(0);
    EXPECT_EQ(std::count(types.begin(), types.end(), REQ_OPEN_LINE), 1);
}

namespace {

struct RefusedCase {
    const char* name;
    std::string bytes;
    DWORD blockSize;  // 0: the bytes are on the stack, in no block
    DWORD offset;
    std::string why;
    WORD info = CAPI_INFO_MESSAGE_ERROR;
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

class RefusedMessageTest : public StandInDriverTest, public testing::WithParamInterface<RefusedCase> {};

} // namespace

TEST_P(RefusedMessageTest, IsTracedAndNeverReachesTheAdapter)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    const RefusedCase& row = GetParam();
    std::string onTheStack = row.bytes;
    std::unique_ptr<MessageBlock> block;
    if (row.blockSize)
        block = std::make_unique<MessageBlock>(row.bytes, row.blockSize, row.offset);
    const std::size_t mark = requests.size();

    EXPECT_EQ(driver->CapiPutMessage(1, block ? block->Address() : onTheStack.data()), row.info);
    EXPECT_EQ(lines.back(), "app 1 put refused: " + row.why);
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_ADD_LIST));
    EXPECT_EQ(adapter.ReadWaiting(), "");
    driver->CapiRelease(1);
}

INSTANTIATE_TEST_SUITE_P(Messages, RefusedMessageTest,
    testing::Values(
        // The test dialog's ten bytes: 01 02 makes a length of 513.
        RefusedCase{"TestDialogsMessage", "\x01\x02\x03\x04\x05\x06\x07\x08\x01\x00"s, 10, 0,
                    "length 513 is not within 8..180"},
        RefusedCase{"TooShort", Word(7) + std::string(8, '\0'), 16, 0, "length 7 is not within 8..180"},
        RefusedCase{"TooLong", Word(181) + std::string(200, '\0'), 256, 0, "length 181 is not within 8..180"},
        RefusedCase{"BeyondItsBlock", kConnectReq.substr(0, 16), 16, 0,
                    "length 20 goes beyond its block (16 bytes)"},
        RefusedCase{"BeyondItsBlockFromInside", kConnectReq, 40, 24, "length 20 goes beyond its block (16 bytes)"},
        RefusedCase{"LengthFieldAtTheBlocksLastByte", "\x14", 40, 39, "its length field lies beyond its block"},
        RefusedCase{"InNoBlock", kConnectReq, 0, 0, "the message lies in no memory block"},
        RefusedCase{"AnotherApplicationsId", kConnectReq.substr(0, 2) + Word(2) + kConnectReq.substr(4), 40, 0,
                    "it names application 2", CAPI_INFO_WRONG_APP_ID},
        // B3 data lies right behind its message, and its Data field says so.
        RefusedCase{"DataFieldNotTheOffset", DataB3Req(4, "abcd", 0x12345678), 64, 0,
                    "its data field does not give the offset 19 of data behind it"},
        RefusedCase{"DataBeyondItsBlock", DataB3Req(4, "abcd"), 22, 0,
                    "its 4 bytes of data go beyond its block"},
        RefusedCase{"DataB3ReqWithoutItsFields", Message(1, kDataB3, 0x00, 3, std::string(4, '\x01')), 64, 0,
                    "its data field does not give the offset 12 of data behind it"}),
    CaseName());

TEST_F(StandInDriverTest, ANullMessageOrAnUnregisteredApplicationIsRefused)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    EXPECT_EQ(driver->CapiPutMessage(1, nullptr), CAPI_INFO_MESSAGE_ERROR);
    EXPECT_EQ(lines.back(), "app 1 put refused: no message");
    EXPECT_EQ(driver->CapiPutMessage(2, MessageBlock(kConnectReq).Address()), CAPI_INFO_WRONG_APP_ID);
    EXPECT_EQ(lines.back(), "app 2 put refused: not registered");
    EXPECT_EQ(adapter.ReadWaiting(), "");
    driver->CapiRelease(1);
}

TEST_F(StandInDriverTest, MessagesAreNamedByTheirCapi11CodesAndUnknownOnesByTheirNumbers)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    const struct {
        BYTE command;
        BYTE subcommand;
        const char* name;
    } rows[] = {{0x01, 0x00, "RESET_B3_REQ"},     {0x03, 0x03, "CONNECT_ACTIVE_RESP"},
                {0x09, 0x00, "CONNECT_INFO_REQ"}, {0x40, 0x00, "SELECT_B2_PROTOCOL_REQ"},
                {0x80, 0x00, "SELECT_B3_PROTOCOL_REQ"}, {0x86, 0x02, "DATA_B3_IND"},
                {0xFF, 0x03, "MANUFACTURER_RESP"}, {0x42, 0x00, "command 0x42 subcommand 0x00"},
                {0x02, 0x04, "command 0x02 subcommand 0x04"}};
    for (const auto& row : rows) {
        EXPECT_EQ(driver->CapiPutMessage(1, MessageBlock(Message(1, row.command, row.subcommand, 3)).Address()), 0);
        EXPECT_EQ(lines.back(), std::string("app 1 put ") + row.name + " #3, 8 bytes");
    }
    driver->CapiRelease(1);
}

TEST_F(StandInDriverTest, TheRdTraceShowsTheBytesBothWaysAndEachTimerExpiry)
{
    Start();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    driver->CapiControl(CTL_RD_TRACE_ON, 0);
    lines.clear();
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(Message(1, kConnect, 0, 0x0102, "\xAB")).Address()), 0);
    AdapterSends(Confirmation(1, kConnect, 0x0102));
    QCoreApplication::sendPostedEvents();
    // The user trace is off: no application events.
    EXPECT_THAT(lines, ElementsAre("R&D: to adapter 9 bytes: 09 00 01 00 02 00 02 01 AB",
                                   "R&D: from adapter 12 bytes: 0C 00 01 00 02 01 02 01 01 00 00 00"));

    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), 0);
    const auto slot = static_cast<WORD>(LastArgumentOf(REQ_RESET_TIMER));
    lines.clear();
    driver->CapiTimerExpired(slot, 0);
    driver->CapiTimerExpired(8, 0);
    EXPECT_THAT(lines, ElementsAre("R&D: timer slot " + std::to_string(slot) +
                                       " expired: watchdog of app 1 CONNECT_REQ #5",
                                   "R&D: timer slot 8 expired, which the driver does not use"));
    driver->CapiRelease(1);
}

TEST_F(StandInDriverTest, TheHeartbeatRunsWhileTheRdTraceIsOnAndTrafficRestartsIt)
{
    Start();
    std::size_t mark = requests.size();
    driver->CapiControl(CTL_RD_TRACE_ON, 0);
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_SET_TIMER, REQ_RESET_TIMER, REQ_START_TIMER));
    EXPECT_EQ(LastArgumentOf(REQ_SET_TIMER), StandInDriver::kHeartbeatTicks);
    const LPARAM heartbeat = LastArgumentOf(REQ_RESET_TIMER);
    lines.clear();
    driver->CapiTimerExpired(static_cast<WORD>(heartbeat), 0);
    EXPECT_THAT(lines, ElementsAre("R&D: timer slot " + std::to_string(heartbeat) +
                                   " expired: heartbeat, line closed, 0 apps, 0 requests waiting"));
    // The heartbeat slot stays taken: it is periodic.
    EXPECT_EQ(SlotsInUse(), 1);

    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    mark = requests.size();
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), 0);
    // After the R&D line of its bytes.
    EXPECT_EQ(requests[mark + 1], (Request{REQ_RESET_TIMER, heartbeat}));
    lines.clear();
    driver->CapiTimerExpired(static_cast<WORD>(heartbeat), 0);
    EXPECT_THAT(lines, ElementsAre(HasSubstr("heartbeat, line open on comm " + std::to_string(commId) +
                                             ", 1 app, 1 request waiting")));
    mark = requests.size();
    AdapterSends(Confirmation(1, kConnect, 5));
    // The watchdog is freed, the heartbeat restarted, and the heartbeat keeps the tick.
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_ADD_LIST, REQ_CLEAR_TIMER, REQ_RESET_TIMER));
    EXPECT_EQ(requests.back().argument, heartbeat);

    mark = requests.size();
    driver->CapiControl(CTL_RD_TRACE_OFF, 0);
    EXPECT_THAT(TypesFrom(mark), ElementsAre(REQ_CLEAR_TIMER, REQ_STOP_TIMER));
    EXPECT_EQ(LastArgumentOf(REQ_CLEAR_TIMER), heartbeat);
    driver->CapiRelease(1);
}

TEST_F(StandInDriverTest, WithEverySlotTakenARequestGoesUnwatched)
{
    Start();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    driver->CapiControl(CTL_RD_TRACE_ON, 0);
    for (WORD number = 1; number <= 7; ++number)
        ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(Message(1, kConnect, 0, number)).Address()), 0);
    EXPECT_EQ(SlotsInUse(), 8);
    EXPECT_EQ(driver->CapiPutMessage(1, MessageBlock(Message(1, kConnect, 0, 8)).Address()), 0);
    EXPECT_EQ(lines.back(), "R&D: no timer slot free: app 1 CONNECT_REQ #8 goes unwatched");
    driver->CapiRelease(1);
    EXPECT_EQ(SlotsInUse(), 1);
}

TEST_F(StandInDriverTest, EveryTraceLineStaysWithin254Characters)
{
    StartWithUserTrace();
    driver->CapiControl(CTL_RD_TRACE_ON, 0);
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    const std::string longest = Message(1, 0x42, 0x07, 0xFFFF, std::string(172, '\xEE'));
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(longest).Address()), 0);
    EXPECT_EQ(adapter.Read(180), longest);
    AdapterSends(std::string(1000, '\xFF'));
    ASSERT_GT(lines.size(), 6u);
    std::string hexOut;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), StandInDriver::kTraceLineMax) << line;
        if (line.rfind("R&D: to adapter 180 bytes", 0) == 0)
            hexOut += line.substr(line.find(':', 5) + 1);
    }
    // The bytes are all there, split over lines.
    EXPECT_EQ(hexOut.size(), 180u * 3);
    EXPECT_THAT(lines, testing::Contains("R&D: skipped 999 bytes that start no message"));
    driver->CapiRelease(1);
}

namespace {

struct GarbageCase {
    const char* name;
    std::vector<std::string> reads; // what the adapter sends, one notification each
    std::vector<std::string> got;   // the lines of the messages that reach the application
};

void PrintTo(const GarbageCase& row, std::ostream* out) { *out << row.name; }

class AdapterGarbageTest : public StandInDriverTest, public testing::WithParamInterface<GarbageCase> {};

} // namespace

TEST_P(AdapterGarbageTest, TheDriverResynchronisesAndKeepsWorking)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    lines.clear();
    for (const std::string& bytes : GetParam().reads)
        AdapterSends(bytes);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(lines, GetParam().got);

    // Whatever came before, a confirmation that follows gets through.
    lines.clear();
    // Sent with nothing in between, so leftovers of the garbage are still in the driver's buffer.
    // After the Noise row the last 07 pairs with this message's 0A to 0x0A07, no valid length, and
    // is skipped; then 0A 00 gives 10 and the message is found.
    AdapterSends(Confirmation(1, kConnect, 42));
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(lines, ElementsAre("app 1 got CONNECT_CONF #42, info 0x0000"));
    driver->CapiRelease(1);
}

INSTANTIATE_TEST_SUITE_P(Streams, AdapterGarbageTest,
    testing::Values(
        // No two neighbouring bytes make a length of 8 to 180.
        GarbageCase{"Noise", {"\xFF\x13\x37\xC0\xFF\x07"s}, {}},
        GarbageCase{"HugeLengths", {"\xFF\xFF\xB5\x00\x00\xFF"s + std::string(300, '\xB5')}, {}},
        GarbageCase{"CommandModeAnswer", {"\r\nOK\r\n" + Confirmation(1, kConnect, 7)},
                    {"app 1 got CONNECT_CONF #7, info 0x0000"}},
        // A DATA_B3_IND of 2 bytes of data, framed with its data.
        GarbageCase{"NoiseBeforeAMessage",
                    {"\xFE\xFE\xFE"s + Message(1, kDataB3, 0x02, 4, "\x01\x01\x02\x00\x13\x00\x00\x00\x00\x00\x00"s) +
                     "ab"},
                    {"app 1 got DATA_B3_IND #4, 21 bytes"}},
        GarbageCase{"DataInPieces",
                    {Message(1, kDataB3, 0x02, 4, "\x01\x01\x03\x00\x13\x00\x00\x00\x00\x00\x00"s) + "a", "b",
                     "c" + Confirmation(1, kConnect, 5)},
                    {"app 1 got DATA_B3_IND #4, 22 bytes", "app 1 got CONNECT_CONF #5, info 0x0000"}},
        GarbageCase{"MessageInPieces",
                    {Confirmation(1, kConnect, 3).substr(0, 1), Confirmation(1, kConnect, 3).substr(1, 6),
                     Confirmation(1, kConnect, 3).substr(7)},
                    {"app 1 got CONNECT_CONF #3, info 0x0000"}},
        GarbageCase{"ShortConfirmation", {Message(1, kConnect, 0x01, 2)}, {"app 1 got CONNECT_CONF #2, 8 bytes"}},
        GarbageCase{"ForAnotherApplication", {Confirmation(9, kConnect, 1)},
                    {"adapter sent CONNECT_CONF #1 for app 9, which is not registered; dropped"}},
        // A valid length makes a message of whatever follows, as on the adapter's side.
        GarbageCase{"PlausibleLengthOverNoise", {"\x08\x00\x01\x00\x42\x42\x00\x00"s},
                    {"app 1 got command 0x42 subcommand 0x42 #0, 8 bytes"}}),
    CaseName());

// "40 00" reads as a length of 64, which the confirmations behind it do not fill:
// held, they would wait for bytes that may never come.
TEST_F(StandInDriverTest, NoiseThatReadsAsALengthHoldsWhatFollowsOnlyUntilItIsStale)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    // Created after the registration and before the noise, so the age of the held bytes is
    // measured on a clock that moves only with Advance.
    TestClock clock;
    lines.clear();
    AdapterSends("\x40\x00"s + Confirmation(1, kConnect, 5) + Confirmation(1, kConnect, 6));
    // By now 2 + 3 x 10 = 32 of the 64 bytes are there, and at 499 ms they are still waited for,
    // so nothing is delivered.
    clock.Advance(499);
    AdapterSends(Confirmation(1, kConnect, 7));
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(lines, ElementsAre());
    // The age counts from the bytes held first: the piece that came 1 ms ago does not extend the
    // wait. At 500 ms the 40 is given up, 00 0A is no length either, and 0A 00 starts confirmation
    // #5.
    clock.Advance(1);
    AdapterSends(Confirmation(1, kConnect, 8));
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(lines, ElementsAre("app 1 got CONNECT_CONF #5, info 0x0000", "app 1 got CONNECT_CONF #6, info 0x0000",
                                   "app 1 got CONNECT_CONF #7, info 0x0000", "app 1 got CONNECT_CONF #8, info 0x0000"));
    driver->CapiRelease(1);
}

TEST_F(StandInDriverTest, AWatchdogFindsItsConfirmationAmongBytesHeldBehindNoise)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    TestClock clock;
    ASSERT_EQ(driver->CapiPutMessage(1, MessageBlock(kConnectReq).Address()), 0);
    const auto slot = static_cast<WORD>(LastArgumentOf(REQ_RESET_TIMER));
    AdapterSends("\x40\x00"s + Confirmation(1, kConnect, 5));
    clock.Advance(3000);
    lines.clear();
    const std::size_t mark = requests.size();
    driver->CapiTimerExpired(slot, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(lines, ElementsAre("app 1 got CONNECT_CONF #5, info 0x0000"));
    EXPECT_EQ(LastArgumentOf(REQ_CLEAR_TIMER), slot);
    EXPECT_GT(requests.size(), mark);
    driver->CapiRelease(1);
}

TEST_F(StandInDriverTest, AFloodFromTheAdapterIsReadInBoundedRounds)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    std::string flood;
    // 600 messages of 8 bytes are 4800 bytes, more than one notification may take.
    for (WORD number = 0; number < 600; ++number)
        flood += Message(1, kDataB3, 0x02, number);
    ASSERT_TRUE(adapter.Write(flood));
    // The device side holds a little less than 4 KB at a time.
    adapter.WaitForDeviceInput(4000);
    lines.clear();
    driver->CapiServiceEvent(EVT_COMM_NOTIFY, static_cast<WORD>(commId), CN_RECEIVE);
    const auto lost = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("app 1 lost DATA_B3_IND #", 0) == 0;
    });
    // At most 4096 bytes in one notification: 512 messages, of which 64 wait for
    // the application and the rest are dropped, and said so.
    EXPECT_GT(lost, 400);
    // One round reads at most 16 x 256 = 4096 bytes, which is 512 messages. With 64 kept, no more
    // than 448 can be lost; at least 4000 bytes were waiting, hence the lower bound.
    EXPECT_LE(lost + 64, 16 * 256 / 8);
    QCoreApplication::sendPostedEvents();
    // The messages kept are the first 64, numbers 0 to 63. What comes later is dropped, not what
    // is already waiting.
    EXPECT_EQ(lines.back(), "app 1 got DATA_B3_IND #63, 8 bytes");
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(lost + 64));
    driver->CapiRelease(1);
}

// A trace line may show a message box (a full disk), whose loop keeps ticking and
// forwarding notifications before the call that traced returns.
TEST_F(StandInDriverTest, ANotificationOrTickInsideATraceLineKeepsTheAdaptersOrder)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 0, 0, 0, 0), 1);
    driver->CapiControl(CTL_RD_TRACE_ON, 0);
    // Set once the R&D trace is on, so it runs inside the line that shows the bytes of message 1.
    // Message 2 then arrives and is notified while message 1 is still being handled, and a tick
    // for an unused slot follows.
    onTraceLine = [&] {
        ASSERT_TRUE(adapter.Write(Message(1, kDataB3, 0x02, 2)));
        adapter.WaitForDeviceInput(8);
        driver->CapiServiceEvent(EVT_COMM_NOTIFY, static_cast<WORD>(commId), CN_RECEIVE);
        driver->CapiTimerExpired(8, 0);
    };
    AdapterSends(Message(1, kDataB3, 0x02, 1));
    QCoreApplication::sendPostedEvents();
    // The R&D lines of both messages are in the list too, so only the deliveries are picked out
    // for the comparison.
    std::vector<std::string> got;
    for (const std::string& line : lines)
        if (line.rfind("app 1 got", 0) == 0)
            got.push_back(line);
    EXPECT_THAT(got, ElementsAre("app 1 got DATA_B3_IND #1, 8 bytes", "app 1 got DATA_B3_IND #2, 8 bytes"));
    driver->CapiRelease(1);
}

namespace {

// Global because the notifier is a plain function pointer, which cannot carry a test's own state.
std::vector<WORD> g_notified;

void RecordNotify(uint16_t appId)
{
    g_notified.push_back(appId);
}

// What CapiGetMessage gives an application until its queue is empty: each
// message, or "lost" where the driver answered 0x1007.
std::vector<std::string> Fetch(StandInDriver& driver, WORD appId)
{
    std::vector<std::string> got;
    for (;;) {
        // Set to null for each call, so that the pointer from the call before cannot pass for a
        // new message.
        void* message = nullptr;
        const WORD info = driver.CapiGetMessage(appId, &message);
        // A loss is reported by its code alone, with no message, and does not end the queue: the
        // messages that were kept follow it.
        if (info == CAPI_INFO_MESSAGES_LOST && !message) {
            got.emplace_back("lost");
            continue;
        }
        if (info != CAPI_INFO_OK || !message)
            break;
        const auto* bytes = static_cast<const BYTE*>(message);
        // Copied by the length in the first two bytes, low byte first, because a message contains
        // zero bytes that would end a C string.
        got.emplace_back(reinterpret_cast<const char*>(bytes), bytes[0] | (bytes[1] << 8));
    }
    return got;
}

// Keeps the notifier installed for one test and removes it even when an assertion ends the test
// early, so later tests do not write into the list.
class NotifyRecorder {
public:
    NotifyRecorder() { g_notified.clear(), SetApplicationNotifier(&RecordNotify); }
    ~NotifyRecorder() { SetApplicationNotifier(nullptr); }
};

} // namespace

TEST_F(StandInDriverTest, EachApplicationFetchesItsOwnConfirmationsInOrderAndIsNotifiedOfEach)
{
    const NotifyRecorder recorder;
    Start();
    ASSERT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 1);
    ASSERT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 2);
    AdapterSends(Confirmation(2, kConnect, 7) + Confirmation(1, kConnect, 5) + Confirmation(2, kDisconnect, 8));
    // Queued only once the posted callbacks have run, never inside the notification.
    EXPECT_TRUE(g_notified.empty());
    QCoreApplication::sendPostedEvents();
    // One notification for each message, in the order the adapter sent them, not grouped by
    // application.
    EXPECT_THAT(g_notified, ElementsAre(2, 1, 2));
    EXPECT_THAT(Fetch(*driver, 1), ElementsAre(Confirmation(1, kConnect, 5)));
    EXPECT_THAT(Fetch(*driver, 2), ElementsAre(Confirmation(2, kConnect, 7), Confirmation(2, kDisconnect, 8)));
    // Starts out as any non-null value, so the null checked below has to come from the driver.
    void* message = &message;
    EXPECT_EQ(driver->CapiGetMessage(1, &message), CAPI_INFO_QUEUE_EMPTY);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(driver->CapiGetMessage(3, &message), CAPI_INFO_WRONG_APP_ID);
    // A released application's queue goes with it.
    AdapterSends(Confirmation(1, kConnect, 6));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(driver->CapiRelease(1), 1);
    EXPECT_EQ(driver->CapiGetMessage(1, &message), CAPI_INFO_WRONG_APP_ID);
    EXPECT_EQ(driver->CapiRelease(2), 1);
}

TEST_F(StandInDriverTest, AFullQueueDropsWhatComesAndTheNextGetSaysSoOnce)
{
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 1);
    // Three more than a queue holds, so exactly the last three are lost, while the test sees a
    // single "lost" for them.
    const std::size_t sent = StandInDriver::kMaxQueued + 3;
    std::vector<std::string> expected{"lost"};
    // In rounds that the driver's own in-flight bound takes whole.
    for (std::size_t number = 0; number < sent; number += 16) {
        std::string burst;
        for (std::size_t n = number; n < std::min(sent, number + 16); ++n) {
            burst += Confirmation(1, kConnect, static_cast<WORD>(n));
            if (n < StandInDriver::kMaxQueued)
                expected.push_back(Confirmation(1, kConnect, static_cast<WORD>(n)));
        }
        AdapterSends(burst);
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(lines.back(), "app 1 lost CONNECT_CONF #" + std::to_string(sent - 1) + ": its queue is full");
    // The loss is told first, once; then the messages kept, in order.
    EXPECT_EQ(Fetch(*driver, 1), expected);
    EXPECT_EQ(driver->CapiRelease(1), 1);
}

// Every bound is one application's: a flood for one loses only its own messages,
// and the program hears of the loss at once, before anything of it is fetched.
TEST_F(StandInDriverTest, OneApplicationsFloodCostsAnotherNothingAndItsLossIsToldAtOnce)
{
    const NotifyRecorder recorder;
    StartWithUserTrace();
    ASSERT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 1);
    ASSERT_EQ(driver->CapiRegister(nullptr, 2, 3, 4, 5), 2);
    std::string flood;
    for (WORD number = 0; number < 70; ++number)
        flood += Confirmation(1, kConnect, number);
    AdapterSends(flood + Confirmation(2, kConnect, 9));
    EXPECT_EQ(lines.back(), "app 1 lost CONNECT_CONF #69: too many messages waiting");
    EXPECT_THAT(g_notified, Contains(1));
    EXPECT_THAT(g_notified, Not(Contains(2)));
    QCoreApplication::sendPostedEvents();
    EXPECT_THAT(Fetch(*driver, 2), ElementsAre(Confirmation(2, kConnect, 9)));
    const std::vector<std::string> got = Fetch(*driver, 1);
    ASSERT_EQ(got.size(), 65u);
    EXPECT_EQ(got[0], "lost");
    EXPECT_EQ(got[64], Confirmation(1, kConnect, 63));
    driver->CapiRelease(1);
    driver->CapiRelease(2);
}

TEST_F(StandInDriverTest, NamesItsMakerVersionAndSerialNumberAndOffersEveryOptionalExport)
{
    Start();
    char manufacturer[CAPI_MANUFACTURER_SIZE];
    char serial[CAPI_SERIAL_NUMBER_SIZE];
    DWORD version[4] = {};
    EXPECT_EQ(driver->CapiInstalled(), CAPI_INFO_OK);
    EXPECT_EQ(driver->CapiGetManufacturer(manufacturer), CAPI_INFO_OK);
    EXPECT_STREQ(manufacturer, "vemtix stand-in driver");
    EXPECT_EQ(driver->CapiGetSerialNumber(serial), CAPI_INFO_OK);
    EXPECT_STREQ(serial, "0000001");
    EXPECT_EQ(driver->CapiGetVersion(version), CAPI_INFO_OK);
    // The four numbers belong together and are compared as one; the array starts zeroed, so the
    // last 0 alone would not show that the driver wrote it.
    EXPECT_THAT(version, ElementsAre(1, 1, 1, 0));
    // The five lowest bits are set and no others.
    EXPECT_EQ(driver->Offers(), 0x1Fu);
}
