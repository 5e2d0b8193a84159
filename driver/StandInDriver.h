#pragma once

// The built-in driver that takes the outside driver library's place: a small
// simulation of a CAPI 1.1 driver. It reaches the program only through the host
// table an outside module gets (capi/CapiModule.h), on the program's thread: it
// registers the request message, owns the shared blocks, opens the line for its
// first application and closes it after the last, passes each application's
// messages to the adapter, watches every request for its confirmation with a
// timer slot, and reports what it does as trace lines. Its exports are
// re-entrant: a trace line may show a message box whose loop ticks and forwards
// notifications before the call that traced returns.
//
// Trace lines (stable wording; tests and the README quote them):
//   always    "CAPI 1.1 stand-in driver ready on COM1 at 38400 bit/s",
//             "line could not be brought up on COM1", followed by ": " and the
//             program's reason when its host table gives one
//   user      "app 1 registered, line open on COM1", "app 2 registered",
//             "app 1 released", "app 1 released, line closed",
//             "app 1 put CONNECT_REQ #5, 20 bytes", "app 1 put refused: ...",
//             "app 1 got CONNECT_CONF #5, info 0x0000", "app 1 got DATA_B3_IND #7, 30 bytes",
//             "app 1 CONNECT_REQ #5 timed out: no confirmation within 3 s",
//             "app 1 lost LISTEN_CONF #5: its queue is full"
//
// What the adapter sends an application waits in that application's queue
// (kMaxQueued messages; past it the next get answers 0x1007) until it is fetched
// with CapiGetMessage; the driver tells the program of each, and of each loss,
// through the host table's NotifyApplication. Every bound is one application's,
// so that one that does not read costs the others nothing.
//   R&D       "R&D: to adapter 20 bytes: 14 00 ...", "R&D: from adapter 10 bytes: 0A 00 ...",
//             "R&D: skipped 3 bytes that start no message",
//             "R&D: timer slot 2 expired: watchdog of app 1 CONNECT_REQ #5",
//             "R&D: timer slot 1 expired: heartbeat, line open on comm 0, 1 app, 0 requests waiting"
#include "capi/CapiDriver.h"
#include "driver/CapiMessage.h"
#include "driver/MessageFramer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

class StandInDriver : public CapiDriver {
public:
    // The table must outlive the driver.
    explicit StandInDriver(const CapiHostApi& host);
    ~StandInDriver() override;
    StandInDriver(const StandInDriver&) = delete;
    StandInDriver& operator=(const StandInDriver&) = delete;

    void CapiControl(WORD code, DWORD value) override;
    void CapiTimerExpired(WORD slot, WORD param) override;
    void CapiServiceEvent(WORD kind, WORD word, DWORD value) override;
    // The application id, from 1; 0 when the line cannot be opened.
    WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d) override;
    // 1 when the id was registered, else 0 (and nothing changes).
    WORD CapiRelease(WORD appId) override;
    // 0 when the message went to the adapter, else the info value that refuses it.
    WORD CapiPutMessage(WORD appId, void* message) override;

    unsigned Offers() const override;
    // The message stays valid until the driver is next called for that application.
    WORD CapiGetMessage(WORD appId, void** message) override;
    WORD CapiInstalled() override;
    WORD CapiGetManufacturer(char* buffer) override;
    WORD CapiGetVersion(DWORD* version) override;
    WORD CapiGetSerialNumber(char* buffer) override;

    static constexpr std::size_t kMaxQueued = 64;
    static constexpr const char* kManufacturer = "vemtix stand-in driver";
    static constexpr const char* kSerialNumber = "0000001";
    static constexpr DWORD kVersion[4] = {1, 1, 1, 0};

    // Ticks a request waits for its confirmation, and between two heartbeats.
    static constexpr WORD kWatchdogTicks = 300;
    static constexpr WORD kHeartbeatTicks = 500;
    // A trace line, its line feed and its NUL fit the program's 256 bytes.
    static constexpr std::size_t kTraceLineMax = 254;
    // The argument of the callback the driver posts itself at ready; those of
    // received messages count from 1.
    static constexpr DWORD kStartUpCallback = 0;

private:
    enum class Level { Always, User, RD };

    // A request sent to the adapter, waiting for its confirmation in a timer slot.
    struct Waiting {
        WORD slot;
        WORD appId;
        BYTE command;
        WORD number;
    };

    // Set-up, requests and trace lines (StandInDriver.cpp).
    void OnSetWindow(HWND hwnd);
    void OnReady();
    void OnStartUpOver();
    void AllocateBlocks();
    void FillSettingsBlock();
    WORD SettingsWord(DWORD offset) const;
    std::string PortName() const;
    LRESULT SendRequest(WORD type, LPARAM argument = 0);
    bool PostRequest(WORD type, LPARAM argument);
    // Whether lines of `level` are shown now: the hot paths build theirs only then.
    bool Traces(Level level) const { return level == Level::User ? m_bUserTrace : m_bRDTrace; }
    void Trace(Level level, const std::string& text);
    void TraceBytes(const char* direction, const BYTE* bytes, std::size_t count);

    // The line and the applications' calls (Applications.cpp).
    bool OpenLine();
    std::string LineFailure() const;
    bool CloseLine();
    WORD FreeAppId() const;
    WORD RefusePut(WORD appId, const std::string& why, WORD info = CAPI_INFO_MESSAGE_ERROR);
    WORD SendToAdapter(WORD appId, const std::string& message);
    void TellAdapterReleased(WORD appId);

    // What the adapter sends (AdapterInput.cpp).
    void OnCommNotify(WORD commId);
    void TakeHeldBytes();
    void TakeFramed(const MessageFramer::Output& out);
    void OnMessageReceived(const std::string& message);
    void OnCallback(DWORD serial);
    void Deliver(const std::string& message);

    // Timer slots and the tick (DriverTimers.cpp).
    WORD TakeSlot(WORD period);
    void FreeSlot(WORD slot);
    void UpdateTick();
    void WatchRequest(const CapiMessage::Header& header);
    void ConfirmRequest(const CapiMessage::Header& header);
    void ForgetRequestsOf(WORD appId);
    void StartHeartbeat();
    void StopHeartbeat();
    void RestartHeartbeat();
    std::string HeartbeatText() const;

    // Messages for an application, oldest first, and the one last given out.
    struct AppQueue {
        std::deque<std::string> messages;
        bool lost = false;
        std::string given;
        std::size_t onTheirWay = 0; // received, waiting for their callback
    };
    void Enqueue(const CapiMessage::Header& header, const std::string& message);
    void Lose(WORD appId);
    void Notify(WORD appId);

    const CapiHostApi& m_host;
    UINT m_nNotifyMsg;
    HWND m_hWnd = 0;
    HGLOBAL m_hSettings = 0;
    HGLOBAL m_hTrace = 0;
    HGLOBAL m_hAux = 0;
    bool m_bUserTrace = false;
    bool m_bRDTrace = false;

    std::set<WORD> m_apps;
    std::map<WORD, AppQueue> m_queues;
    std::int16_t m_nCommId = -1; // from CTL_SET_COMM_ID
    bool m_bLineOpen = false;
    MessageFramer m_framer;
    // While OnCommNotify reads the port; a nested notification leaves the bytes to it.
    bool m_bReadingComm = false;
    // A notification came while the port was being read: read on.
    bool m_bNotifiedWhileReading = false;

    bool m_bTickOn = false;
    WORD m_nHeartbeatSlot = 0;
    std::vector<Waiting> m_waiting; // in the order the requests were sent
    // Messages from the adapter on their way to the application through a posted
    // REQ_CALLBACK, by the serial number the callback carries.
    std::map<DWORD, std::string> m_received;
    DWORD m_nLastSerial = 0;
};
