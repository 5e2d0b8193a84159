#pragma once

// The ISDN controller that ta-sim is in CAPI mode, with the network behind it: it
// reads the CAPI 1.1 messages the driver passes on, keeps each application's listen,
// assigns PLCI and NCCI, runs each call's states and plays the far ends.
//
// - PLCI: the lowest free number from 1. NCCI: the PLCI in its low byte and 1 in its
//   high byte (one logical connection per call).
// - The ten numbers stored in the adapter are its MSNs: the one stored at n has the
//   EAZ digit '0'+n. A LISTEN_REQ's EAZ mask has bit n for EAZ n and its SI mask bit s
//   for service s; CONNECT_REQ names the EAZ to call from; CONNECT_IND names the EAZ
//   of the MSN called.
// - Each message is checked against its call's state by one table; a request the
//   state does not allow is confirmed with "PLCI not active" (0x3204) or "NCCI not
//   active" (0x3205), one for a PLCI or NCCI that is not the application's with
//   0x2002 or 0x2003, and a request the controller does not carry out (GET_PARAMS,
//   RESET_B3, DATA, ...) with "function is not supported" (0x3203). A request whose
//   parameters do not fit its layout is confirmed with 0x1003.
// - DATA_B3_IND carries its data after the message, its Data field giving the offset.
// - A call the network clears is told in DISCONNECT_IND as 0x34xx, the low byte the
//   cause with its top bit set (busy 0x3491, rejected 0x3495, unknown number 0x3481,
//   the far end hung up 0x3490).
#include "adapter/SimulatedNetwork.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NumberStore;
struct capi11_message;

// A call from the network to one of the adapter's MSNs.
struct IncomingCall {
    std::string from; // the caller's number
    std::string to;   // the MSN called
    std::string data; // what the caller sends once the B3 connection is up
};

class CapiController {
public:
    using Clock = std::chrono::steady_clock;

    struct Outgoing {
        std::string bytes; // one message, its B3 data after it
        bool confirmation = false;
    };

    // PLCIs at most; a CONNECT_REQ beyond is confirmed with "controller error".
    static constexpr std::size_t kMaxCalls = 16;
    // A caller whose data was taken but not sent back hangs up this long after.
    static constexpr std::chrono::milliseconds kCallerPatience{500};

    CapiController(const NumberStore& numbers, const SimulatedNetwork& network);

    // One message from the driver, B3 data included; what the controller sends back
    // goes to `out`, in order.
    void Take(const std::string& frame, Clock::time_point now, std::vector<Outgoing>& out);
    // A call from the network: offered with CONNECT_IND to the first application
    // that listens for the MSN called and its service; rejected when none does.
    void Offer(const IncomingCall& call, Clock::time_point now, std::vector<Outgoing>& out);
    // What the far ends do by now.
    void Tick(Clock::time_point now, std::vector<Outgoing>& out);
    // Milliseconds until the next far end moves, rounded up; -1 when none will.
    int MsUntilNext(Clock::time_point now) const;
    // The line went down: every call and listen ends; `why` goes to the far ends' log.
    void Reset(const std::string& why);

    // What the far ends saw since last asked, a line each ("call to 100: answered").
    std::vector<std::string> TakeEvents();

private:
    enum class PlciState { Ringing, Offered, Connecting, Active, Clearing, Disconnected };
    enum class NcciState { Offered, Connecting, Active, Disconnected };

    struct Ncci {
        std::uint16_t id = 0;
        NcciState state = NcciState::Offered;
    };

    struct Call {
        std::uint16_t plci = 0;
        std::uint16_t appId = 0;
        PlciState state = PlciState::Ringing;
        FarEndRule far;
        bool incoming = false;
        std::string number; // the far end's
        std::string what;   // "call to 100", "call from 555 to 200"
        bool listenB3 = false;
        std::optional<Ncci> ncci;
        std::uint16_t clearInfo = 0; // DISCONNECT_IND's info once the B3 connection is gone
        std::uint8_t nextBlock = 0;
        // An incoming caller's data, what came back of it, and when it hangs up.
        std::string data;
        std::size_t dataBack = 0;
        std::optional<Clock::time_point> hangUpAt;
    };

    struct Listen {
        std::uint16_t eazMask = 0;
        std::uint16_t siMask = 0;
    };

    enum class Target { Controller, Plci, Ncci };
    struct Context {
        Clock::time_point now;
        std::vector<Outgoing>& out;
        std::string_view frame; // the message being answered, B3 data included
    };
    using Handler = void (CapiController::*)(const capi11_message&, Call*, Context&);
    struct Row {
        std::uint8_t command;
        std::uint8_t subcommand;
        Target target;
        unsigned states; // bits of PlciState or NcciState that allow it
        Handler handler;
    };
    static const Row kRows[];

    // Requests and responses (CapiController.cpp).
    void OnListen(const capi11_message& req, Call*, Context& c);
    void OnConnect(const capi11_message& req, Call*, Context& c);
    void OnConnectResp(const capi11_message& resp, Call* call, Context& c);
    void OnConnectActiveResp(const capi11_message& resp, Call* call, Context& c);
    void OnSelectB2(const capi11_message& req, Call* call, Context& c);
    void OnSelectB3(const capi11_message& req, Call* call, Context& c);
    void OnListenB3(const capi11_message& req, Call* call, Context& c);
    void OnInfo(const capi11_message& req, Call* call, Context& c);
    void OnConnectB3(const capi11_message& req, Call* call, Context& c);
    void OnConnectB3Resp(const capi11_message& resp, Call* call, Context& c);
    void OnConnectB3ActiveResp(const capi11_message& resp, Call* call, Context& c);
    void OnDataB3(const capi11_message& req, Call* call, Context& c);
    void OnDataB3Resp(const capi11_message& resp, Call* call, Context& c);
    void OnDisconnectB3(const capi11_message& req, Call* call, Context& c);
    void OnDisconnectB3Resp(const capi11_message& resp, Call* call, Context& c);
    void OnDisconnect(const capi11_message& req, Call* call, Context& c);
    void OnDisconnectResp(const capi11_message& resp, Call* call, Context& c);
    void OnManufacturer(const capi11_message& req, Call*, Context& c);

    // The far ends and the sending (CapiFarEnd.cpp).
    void Dispatch(const capi11_message& message, Context& c);
    Call* FindCall(std::uint16_t appId, std::uint16_t plci);
    Call* FindNcci(std::uint16_t appId, std::uint16_t ncci);
    std::uint16_t FreePlci() const;
    static std::uint16_t NcciOf(std::uint16_t plci);
    void Confirm(const capi11_message& req, std::uint16_t info, Context& c, std::uint16_t plci = 0,
                 std::uint16_t ncci = 0);
    void Indicate(capi11_message& ind, Context& c, const std::string& data = {});
    void SendConnectActive(Call& call, Context& c);
    void SendConnectB3Ind(Call& call, Context& c);
    void SendConnectB3Active(Call& call, Context& c);
    void SendData(Call& call, const std::string& data, Context& c);
    void ClearCall(Call& call, std::uint16_t info, Context& c);
    void SendDisconnectInd(Call& call, Context& c);
    void FarEndHangsUp(Call& call, Context& c);
    void ReachFarEnd(Call& call, Context& c);
    void Event(const std::string& line);

    const NumberStore& m_numbers;
    const SimulatedNetwork& m_network;
    std::map<std::uint16_t, Listen> m_listens; // by application id
    std::map<std::uint16_t, Call> m_calls;     // by PLCI
    std::uint16_t m_nextNumber = 0;            // of the controller's own messages, from 0x8000
    std::vector<std::string> m_events;
};
