// The controller's answers to the driver's messages: one row per message and the
// states that allow it, then one handler per message.
#include "adapter/CapiController.h"

#include "adapter/NumberStore.h"
#include "capi11/MessageTable.h"

#include <algorithm>
#include <utility>

namespace {

constexpr unsigned Bit(auto state)
{
    return 1u << static_cast<unsigned>(state);
}

// CAPI 1.1's B2 protocols (X.75, HDLC, transparent) and B3 protocols (T.70, ISO 8208,
// T.90, transparent) that the simulated B channel carries.
constexpr std::uint32_t kLastB2Protocol = 3;
constexpr std::uint32_t kLastB3Protocol = 4;
// The service that incoming calls ask for: data transmission.
constexpr std::uint8_t kDataService = 7;

// A number the application wrote goes to the log and the terminal: its bytes that
// are not printable show as "?".
std::string Printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return text;
}

} // namespace

using P = CapiController;

const CapiController::Row CapiController::kRows[] = {
    {CAPI11_LISTEN, CAPI11_REQ, Target::Controller, 0, &P::OnListen},
    {CAPI11_CONNECT, CAPI11_REQ, Target::Controller, 0, &P::OnConnect},
    {CAPI11_MANUFACTURER, CAPI11_REQ, Target::Controller, 0, &P::OnManufacturer},
    {CAPI11_CONNECT, CAPI11_RESP, Target::Plci, Bit(PlciState::Offered), &P::OnConnectResp},
    {CAPI11_CONNECT_ACTIVE, CAPI11_RESP, Target::Plci, Bit(PlciState::Connecting), &P::OnConnectActiveResp},
    {CAPI11_SELECT_B2_PROTOCOL, CAPI11_REQ, Target::Plci,
     Bit(PlciState::Ringing) | Bit(PlciState::Offered) | Bit(PlciState::Connecting) | Bit(PlciState::Active),
     &P::OnSelectB2},
    {CAPI11_SELECT_B3_PROTOCOL, CAPI11_REQ, Target::Plci,
     Bit(PlciState::Ringing) | Bit(PlciState::Offered) | Bit(PlciState::Connecting) | Bit(PlciState::Active),
     &P::OnSelectB3},
    {CAPI11_LISTEN_B3, CAPI11_REQ, Target::Plci,
     Bit(PlciState::Ringing) | Bit(PlciState::Offered) | Bit(PlciState::Connecting) | Bit(PlciState::Active),
     &P::OnListenB3},
    {CAPI11_INFO, CAPI11_REQ, Target::Plci,
     Bit(PlciState::Ringing) | Bit(PlciState::Offered) | Bit(PlciState::Connecting) | Bit(PlciState::Active),
     &P::OnInfo},
    {CAPI11_CONNECT_B3, CAPI11_REQ, Target::Plci, Bit(PlciState::Active), &P::OnConnectB3},
    {CAPI11_CONNECT_B3, CAPI11_RESP, Target::Ncci, Bit(NcciState::Offered), &P::OnConnectB3Resp},
    {CAPI11_CONNECT_B3_ACTIVE, CAPI11_RESP, Target::Ncci, Bit(NcciState::Connecting), &P::OnConnectB3ActiveResp},
    {CAPI11_DATA_B3, CAPI11_REQ, Target::Ncci, Bit(NcciState::Active), &P::OnDataB3},
    {CAPI11_DATA_B3, CAPI11_RESP, Target::Ncci, Bit(NcciState::Active), &P::OnDataB3Resp},
    {CAPI11_DISCONNECT_B3, CAPI11_REQ, Target::Ncci,
     Bit(NcciState::Offered) | Bit(NcciState::Connecting) | Bit(NcciState::Active), &P::OnDisconnectB3},
    {CAPI11_DISCONNECT_B3, CAPI11_RESP, Target::Ncci, Bit(NcciState::Disconnected), &P::OnDisconnectB3Resp},
    {CAPI11_DISCONNECT, CAPI11_REQ, Target::Plci,
     Bit(PlciState::Ringing) | Bit(PlciState::Offered) | Bit(PlciState::Connecting) | Bit(PlciState::Active),
     &P::OnDisconnect},
    {CAPI11_DISCONNECT, CAPI11_RESP, Target::Plci, Bit(PlciState::Disconnected), &P::OnDisconnectResp},
};

CapiController::CapiController(const NumberStore& numbers, const SimulatedNetwork& network)
    : m_numbers(numbers), m_network(network)
{
}

void CapiController::Take(const std::string& frame, Clock::time_point now, std::vector<Outgoing>& out)
{
    Context c{now, out, frame};
    capi11_message message;
    const capi11_result read = capi11_decode(frame.data(), frame.size(), &message);
    // Only requests are answered; a response or indication that cannot be read has
    // nobody to be told.
    if (message.subcommand != CAPI11_REQ && read != CAPI11_DECODED)
        return;
    if (read == CAPI11_UNKNOWN) {
        Confirm(message, CAPI11_INFO_NOT_SUPPORTED, c);
        return;
    }
    if (read != CAPI11_DECODED) {
        Confirm(message, CAPI11_INFO_MESSAGE_ERROR, c);
        return;
    }
    Dispatch(message, c);
}

void CapiController::Dispatch(const capi11_message& message, Context& c)
{
    for (const Row& row : kRows) {
        if (row.command != message.command || row.subcommand != message.subcommand)
            continue;
        if (row.target == Target::Controller) {
            (this->*row.handler)(message, nullptr, c);
            return;
        }
        const bool byPlci = row.target == Target::Plci;
        const auto id = static_cast<std::uint16_t>(capi11_get(&message, byPlci ? "plci" : "ncci"));
        Call* call = byPlci ? FindCall(message.app_id, id) : FindNcci(message.app_id, id);
        const bool request = message.subcommand == CAPI11_REQ;
        if (!call) {
            if (request)
                Confirm(message, byPlci ? CAPI11_INFO_WRONG_PLCI : CAPI11_INFO_WRONG_NCCI, c, byPlci ? id : 0,
                        byPlci ? 0 : id);
            return;
        }
        const unsigned state = byPlci ? Bit(call->state) : Bit(call->ncci->state);
        if ((row.states & state) == 0) {
            if (request)
                Confirm(message, byPlci ? CAPI11_INFO_PLCI_NOT_ACTIVE : CAPI11_INFO_NCCI_NOT_ACTIVE, c, call->plci,
                        call->ncci ? call->ncci->id : 0);
            return;
        }
        (this->*row.handler)(message, call, c);
        return;
    }
    // A message the table holds but the controller takes in no state: an indication
    // or confirmation sent to it, or a request it does not carry out.
    if (message.subcommand == CAPI11_REQ)
        Confirm(message, CAPI11_INFO_NOT_SUPPORTED, c);
}

void CapiController::OnListen(const capi11_message& req, Call*, Context& c)
{
    if (capi11_get(&req, "controller") != 0) {
        Confirm(req, CAPI11_INFO_WRONG_CONTROLLER, c);
        return;
    }
    const auto eazMask = static_cast<std::uint16_t>(capi11_get(&req, "eaz_mask"));
    if (eazMask == 0)
        m_listens.erase(req.app_id);
    else
        m_listens[req.app_id] = Listen{eazMask, static_cast<std::uint16_t>(capi11_get(&req, "si_mask"))};
    Confirm(req, CAPI11_INFO_OK, c);
}

void CapiController::OnConnect(const capi11_message& req, Call*, Context& c)
{
    const auto eaz = static_cast<char>(capi11_get(&req, "eaz"));
    if (capi11_get(&req, "controller") != 0) {
        Confirm(req, CAPI11_INFO_WRONG_CONTROLLER, c);
        return;
    }
    if (eaz < '0' || eaz > '9') {
        Confirm(req, 0x3104, c); // the EAZ is no digit
        return;
    }
    const std::uint16_t plci = FreePlci();
    if (plci == 0) {
        Confirm(req, CAPI11_INFO_CONTROLLER_ERROR, c);
        return;
    }
    const capi11_value& called = req.values[capi11_field_index(req.layout, "called_party")];
    const std::string calledStruct(reinterpret_cast<const char*>(called.bytes), called.size);
    Call& call = m_calls[plci];
    call.plci = plci;
    call.appId = req.app_id;
    call.state = PlciState::Ringing;
    // The first byte is the type of number and numbering plan.
    call.number = calledStruct.size() > 1 ? calledStruct.substr(1) : "";
    call.what = "call to " + (call.number.empty() ? std::string("no number") : Printable(call.number));
    // The network sees the MSN of the EAZ as the caller's number.
    const std::string& own = m_numbers.Get(eaz - '0');
    Event(call.what + " from EAZ " + std::string(1, eaz) + " (" +
          (own.empty() ? std::string("no MSN stored") : "MSN " + Printable(own)) + ")");
    Confirm(req, CAPI11_INFO_OK, c, plci);
    ReachFarEnd(call, c);
}

void CapiController::OnConnectResp(const capi11_message& resp, Call* call, Context& c)
{
    if (capi11_get(&resp, "reject") != 0) {
        Event(call->what + ": refused by application " + std::to_string(call->appId));
        call->clearInfo = CAPI11_INFO_OK;
        SendDisconnectInd(*call, c);
        return;
    }
    Event(call->what + ": answered by application " + std::to_string(call->appId));
    SendConnectActive(*call, c);
}

void CapiController::OnConnectActiveResp(const capi11_message&, Call* call, Context& c)
{
    call->state = PlciState::Active;
    // The caller brings its B3 connection up once the application listens for it.
    if (call->incoming && call->listenB3 && !call->ncci)
        SendConnectB3Ind(*call, c);
}

void CapiController::OnSelectB2(const capi11_message& req, Call* call, Context& c)
{
    const std::uint32_t protocol = capi11_get(&req, "b2_protocol");
    if (call->ncci)
        Confirm(req, CAPI11_INFO_B2_CHANGE_NOT_POSSIBLE, c, call->plci);
    else
        Confirm(req, protocol >= 1 && protocol <= kLastB2Protocol ? CAPI11_INFO_OK : CAPI11_INFO_B2_NOT_SUPPORTED, c,
                call->plci);
}

void CapiController::OnSelectB3(const capi11_message& req, Call* call, Context& c)
{
    const std::uint32_t protocol = capi11_get(&req, "b3_protocol");
    if (call->ncci)
        Confirm(req, CAPI11_INFO_B3_CHANGE_NOT_POSSIBLE, c, call->plci);
    else
        Confirm(req, protocol >= 1 && protocol <= kLastB3Protocol ? CAPI11_INFO_OK : CAPI11_INFO_B3_NOT_SUPPORTED, c,
                call->plci);
}

void CapiController::OnListenB3(const capi11_message& req, Call* call, Context& c)
{
    call->listenB3 = true;
    Confirm(req, CAPI11_INFO_OK, c, call->plci);
    if (call->incoming && call->state == PlciState::Active && !call->ncci)
        SendConnectB3Ind(*call, c);
}

void CapiController::OnInfo(const capi11_message& req, Call* call, Context& c)
{
    Confirm(req, CAPI11_INFO_OK, c, call->plci);
}

void CapiController::OnConnectB3(const capi11_message& req, Call* call, Context& c)
{
    if (call->ncci) {
        Confirm(req, CAPI11_INFO_PLCI_NOT_ACTIVE, c, call->plci);
        return;
    }
    call->ncci = Ncci{NcciOf(call->plci), NcciState::Connecting};
    Confirm(req, CAPI11_INFO_OK, c, call->plci, call->ncci->id);
    // The far end takes the B3 connection at once.
    SendConnectB3Active(*call, c);
}

void CapiController::OnConnectB3Resp(const capi11_message& resp, Call* call, Context& c)
{
    if (capi11_get(&resp, "reject") != 0) {
        Event(call->what + ": B3 connection refused by application " + std::to_string(call->appId));
        call->ncci->state = NcciState::Disconnected;
        call->clearInfo = CAPI11_INFO_NETWORK_CAUSE | 0x80 | SimulatedNetwork::kNormalClearing;
        call->state = PlciState::Clearing;
        capi11_message ind;
        capi11_init(&ind, call->appId, CAPI11_DISCONNECT_B3, CAPI11_IND, 0);
        capi11_set(&ind, "ncci", call->ncci->id);
        Indicate(ind, c);
        return;
    }
    SendConnectB3Active(*call, c);
}

void CapiController::OnConnectB3ActiveResp(const capi11_message&, Call* call, Context& c)
{
    call->ncci->state = NcciState::Active;
    if (call->incoming && !call->data.empty())
        SendData(*call, call->data, c);
}

void CapiController::OnDataB3(const capi11_message& req, Call* call, Context& c)
{
    const auto length = static_cast<std::size_t>(capi11_get(&req, "data_length"));
    if (length == 0) {
        Confirm(req, CAPI11_INFO_DATA_LENGTH_NOT_SUPPORTED, c, 0, call->ncci->id);
        return;
    }
    Confirm(req, CAPI11_INFO_OK, c, 0, call->ncci->id);
    // The framing put the data right after the message, whatever its Data field says.
    const std::string bytes(c.frame.substr(req.length, length));
    if (call->incoming) {
        call->dataBack += bytes.size();
        if (call->dataBack >= call->data.size()) {
            Event(call->what + ": " + std::to_string(call->dataBack) + " bytes came back");
            FarEndHangsUp(*call, c);
        }
        return;
    }
    if (call->far.kind == FarEnd::Echo)
        SendData(*call, bytes, c);
}

void CapiController::OnDataB3Resp(const capi11_message&, Call* call, Context& c)
{
    if (call->incoming && !call->hangUpAt && call->dataBack < call->data.size())
        call->hangUpAt = c.now + kCallerPatience;
}

void CapiController::OnDisconnectB3(const capi11_message& req, Call* call, Context& c)
{
    Confirm(req, CAPI11_INFO_OK, c, 0, call->ncci->id);
    call->ncci->state = NcciState::Disconnected;
    capi11_message ind;
    capi11_init(&ind, call->appId, CAPI11_DISCONNECT_B3, CAPI11_IND, 0);
    capi11_set(&ind, "ncci", call->ncci->id);
    Indicate(ind, c);
}

void CapiController::OnDisconnectB3Resp(const capi11_message&, Call* call, Context& c)
{
    call->ncci.reset();
    if (call->state == PlciState::Clearing)
        SendDisconnectInd(*call, c);
}

void CapiController::OnDisconnect(const capi11_message& req, Call* call, Context& c)
{
    Confirm(req, CAPI11_INFO_OK, c, call->plci);
    Event(call->what + ": cleared by application " + std::to_string(call->appId));
    ClearCall(*call, CAPI11_INFO_OK, c);
}

void CapiController::OnDisconnectResp(const capi11_message&, Call* call, Context&)
{
    m_calls.erase(call->plci);
}

// The driver tells of an application released, whose calls the far ends see end.
void CapiController::OnManufacturer(const capi11_message& req, Call*, Context& c)
{
    if (capi11_get(&req, "function") != CAPI11_MANUFACTURER_RELEASE) {
        Confirm(req, CAPI11_INFO_NOT_SUPPORTED, c);
        return;
    }
    m_listens.erase(req.app_id);
    for (auto call = m_calls.begin(); call != m_calls.end();) {
        if (call->second.appId != req.app_id) {
            ++call;
            continue;
        }
        Event(call->second.what + ": cleared, application " + std::to_string(req.app_id) + " was released");
        call = m_calls.erase(call);
    }
}

void CapiController::Offer(const IncomingCall& incoming, Clock::time_point now, std::vector<Outgoing>& out)
{
    Context c{now, out, {}};
    const std::string what = "call from " + incoming.from + " to " + incoming.to;
    int index = -1;
    for (int n = 0; n < NumberStore::kCount && index < 0; ++n)
        if (!incoming.to.empty() && m_numbers.Get(n) == incoming.to)
            index = n;
    if (index < 0) {
        Event(what + ": rejected, the adapter has no such MSN");
        return;
    }
    const auto listener = std::find_if(m_listens.begin(), m_listens.end(), [index](const auto& listen) {
        return (listen.second.eazMask >> index & 1) != 0 && (listen.second.siMask >> kDataService & 1) != 0;
    });
    const std::uint16_t plci = FreePlci();
    if (listener == m_listens.end() || plci == 0) {
        Event(what + (plci == 0 ? ": rejected, no PLCI is free" : ": rejected, nobody listens"));
        return;
    }
    Call& call = m_calls[plci];
    call.plci = plci;
    call.appId = listener->first;
    call.state = PlciState::Offered;
    call.incoming = true;
    call.number = incoming.from;
    call.what = what;
    call.data = incoming.data;
    const std::string calling = "\x81" + incoming.from;
    capi11_message ind;
    capi11_init(&ind, call.appId, CAPI11_CONNECT, CAPI11_IND, 0);
    capi11_set(&ind, "plci", plci);
    capi11_set(&ind, "service", kDataService);
    capi11_set(&ind, "eaz", static_cast<std::uint32_t>('0' + index));
    capi11_set_struct(&ind, "calling_party", calling.data(), static_cast<std::uint8_t>(calling.size()));
    Event(what + ": offered to application " + std::to_string(call.appId));
    Indicate(ind, c);
}
