// The controller's own messages and the far ends behind them: what the network
// answers a call, what an incoming caller does, and how a call is cleared.
#include "adapter/CapiController.h"

#include "capi11/MessageTable.h"

#include <algorithm>
#include <utility>

namespace {

std::uint16_t NetworkInfo(std::uint8_t cause)
{
    return static_cast<std::uint16_t>(CAPI11_INFO_NETWORK_CAUSE | 0x80 | cause);
}

std::string AsBytes(const capi11_message& message)
{
    capi11_message copy = message;
    std::string bytes(CAPI11_MAX_LENGTH, '\0');
    bytes.resize(capi11_encode(&copy, bytes.data(), bytes.size()));
    return bytes;
}

} // namespace

CapiController::Call* CapiController::FindCall(std::uint16_t appId, std::uint16_t plci)
{
    const auto found = m_calls.find(plci);
    return found != m_calls.end() && found->second.appId == appId ? &found->second : nullptr;
}

CapiController::Call* CapiController::FindNcci(std::uint16_t appId, std::uint16_t ncci)
{
    for (auto& [plci, call] : m_calls)
        if (call.appId == appId && call.ncci && call.ncci->id == ncci)
            return &call;
    return nullptr;
}

// One logical connection per call: its PLCI in the low byte, 1 in the high byte.
std::uint16_t CapiController::NcciOf(std::uint16_t plci)
{
    return static_cast<std::uint16_t>(plci | 0x0100);
}

std::uint16_t CapiController::FreePlci() const
{
    for (std::uint16_t plci = 1; plci <= kMaxCalls; ++plci)
        if (m_calls.count(plci) == 0)
            return plci;
    return 0;
}

// The request's confirmation: the fields it shares with the request copied, the PLCI
// or NCCI given, and the info. A request without a confirmation in the table gets the
// header and the info word.
void CapiController::Confirm(const capi11_message& req, std::uint16_t info, Context& c, std::uint16_t plci,
                             std::uint16_t ncci)
{
    capi11_message conf;
    capi11_init(&conf, req.app_id, req.command, CAPI11_CONF, req.number);
    if (!conf.layout) {
        std::string bytes = {10, 0, static_cast<char>(req.app_id & 0xFF), static_cast<char>(req.app_id >> 8),
                             static_cast<char>(req.command), CAPI11_CONF, static_cast<char>(req.number & 0xFF),
                             static_cast<char>(req.number >> 8), static_cast<char>(info & 0xFF),
                             static_cast<char>(info >> 8)};
        c.out.push_back({std::move(bytes), true});
        return;
    }
    for (unsigned i = 0; i < conf.layout->count; ++i) {
        const char* name = conf.layout->fields[i].name;
        if (capi11_field_index(req.layout, name) >= 0)
            capi11_set(&conf, name, capi11_get(&req, name));
    }
    if (plci != 0)
        capi11_set(&conf, "plci", plci);
    if (ncci != 0)
        capi11_set(&conf, "ncci", ncci);
    capi11_set(&conf, "info", info);
    c.out.push_back({AsBytes(conf), true});
}

// Numbers 0x8000 and up are the controller's, as CAPI 1.1 keeps them apart from the
// applications'. A DATA_B3_IND's Data field is the offset of the data after it.
void CapiController::Indicate(capi11_message& ind, Context& c, const std::string& data)
{
    ind.number = static_cast<std::uint16_t>(0x8000 | (m_nextNumber++ & 0x7FFF));
    std::string bytes = AsBytes(ind);
    if (ind.command == CAPI11_DATA_B3) {
        capi11_set(&ind, "data", static_cast<std::uint32_t>(bytes.size()));
        bytes = AsBytes(ind) + data;
    }
    c.out.push_back({std::move(bytes), false});
}

void CapiController::SendConnectActive(Call& call, Context& c)
{
    call.state = PlciState::Connecting;
    const std::string party = "\x81" + call.number;
    capi11_message ind;
    capi11_init(&ind, call.appId, CAPI11_CONNECT_ACTIVE, CAPI11_IND, 0);
    capi11_set(&ind, "plci", call.plci);
    capi11_set_struct(&ind, "connected_party", party.data(), static_cast<std::uint8_t>(party.size()));
    Indicate(ind, c);
}

void CapiController::SendConnectB3Ind(Call& call, Context& c)
{
    call.ncci = Ncci{NcciOf(call.plci), NcciState::Offered};
    capi11_message ind;
    capi11_init(&ind, call.appId, CAPI11_CONNECT_B3, CAPI11_IND, 0);
    capi11_set(&ind, "ncci", call.ncci->id);
    capi11_set(&ind, "plci", call.plci);
    Indicate(ind, c);
}

void CapiController::SendConnectB3Active(Call& call, Context& c)
{
    call.ncci->state = NcciState::Connecting;
    capi11_message ind;
    capi11_init(&ind, call.appId, CAPI11_CONNECT_B3_ACTIVE, CAPI11_IND, 0);
    capi11_set(&ind, "ncci", call.ncci->id);
    Indicate(ind, c);
}

void CapiController::SendData(Call& call, const std::string& data, Context& c)
{
    capi11_message ind;
    capi11_init(&ind, call.appId, CAPI11_DATA_B3, CAPI11_IND, 0);
    capi11_set(&ind, "ncci", call.ncci->id);
    capi11_set(&ind, "data_length", static_cast<std::uint32_t>(data.size()));
    capi11_set(&ind, "block_number", call.nextBlock++);
    Indicate(ind, c, data);
}

// The B3 connection goes first; DISCONNECT_IND follows once the application has
// answered its DISCONNECT_B3_IND.
void CapiController::ClearCall(Call& call, std::uint16_t info, Context& c)
{
    call.clearInfo = info;
    call.hangUpAt.reset();
    if (!call.ncci) {
        SendDisconnectInd(call, c);
        return;
    }
    call.state = PlciState::Clearing;
    if (call.ncci->state == NcciState::Disconnected)
        return;
    call.ncci->state = NcciState::Disconnected;
    capi11_message ind;
    capi11_init(&ind, call.appId, CAPI11_DISCONNECT_B3, CAPI11_IND, 0);
    capi11_set(&ind, "ncci", call.ncci->id);
    capi11_set(&ind, "info", info);
    Indicate(ind, c);
}

void CapiController::SendDisconnectInd(Call& call, Context& c)
{
    call.state = PlciState::Disconnected;
    call.hangUpAt.reset();
    capi11_message ind;
    capi11_init(&ind, call.appId, CAPI11_DISCONNECT, CAPI11_IND, 0);
    capi11_set(&ind, "plci", call.plci);
    capi11_set(&ind, "info", call.clearInfo);
    Indicate(ind, c);
}

void CapiController::FarEndHangsUp(Call& call, Context& c)
{
    Event(call.what + ": the far end hung up");
    ClearCall(call, NetworkInfo(SimulatedNetwork::kNormalClearing), c);
}

void CapiController::ReachFarEnd(Call& call, Context& c)
{
    const std::optional<FarEndRule> far = m_network.Find(call.number);
    if (!far) {
        Event(call.what + ": no such number");
        call.clearInfo = NetworkInfo(SimulatedNetwork::kUnallocatedNumber);
        SendDisconnectInd(call, c);
        return;
    }
    call.far = *far;
    switch (far->kind) {
    case FarEnd::Echo:
        Event(call.what + ": answered");
        SendConnectActive(call, c);
        break;
    case FarEnd::Ring:
        Event(call.what + ": ringing");
        break;
    case FarEnd::Busy:
    case FarEnd::Reject:
        Event(call.what + (far->kind == FarEnd::Busy ? ": busy" : ": rejected with cause " + std::to_string(far->cause)));
        call.clearInfo = NetworkInfo(far->cause);
        SendDisconnectInd(call, c);
        break;
    }
}

void CapiController::Tick(Clock::time_point now, std::vector<Outgoing>& out)
{
    Context c{now, out, {}};
    for (auto& [plci, call] : m_calls)
        if (call.hangUpAt && *call.hangUpAt <= now)
            FarEndHangsUp(call, c);
}

int CapiController::MsUntilNext(Clock::time_point now) const
{
    int next = -1;
    for (const auto& [plci, call] : m_calls) {
        if (!call.hangUpAt)
            continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*call.hangUpAt - now).count();
        const int ms = static_cast<int>(std::max<decltype(left)>(left, 0));
        next = next < 0 ? ms : std::min(next, ms);
    }
    return next;
}

void CapiController::Reset(const std::string& why)
{
    for (const auto& [plci, call] : m_calls)
        Event(call.what + ": cleared, " + why);
    m_calls.clear();
    m_listens.clear();
}

void CapiController::Event(const std::string& line)
{
    m_events.push_back(line);
}

std::vector<std::string> CapiController::TakeEvents()
{
    return std::exchange(m_events, {});
}
