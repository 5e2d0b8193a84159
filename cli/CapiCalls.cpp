#include "cli/CapiCalls.h"

#include "capi11/MessageTable.h"
#include "cli/CapiMessageText.h"
#include "cli/CapiToolCommands.h"

#include <vemtix/capi-app.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
// How often a wait looks whether a stop was asked for.
constexpr int kStopLookMs = 100;
// Listens on the ten EAZ of the adapter's MSNs, for every service.
constexpr std::uint32_t kAllEaz = 0x03FF;
constexpr std::uint32_t kAllServices = 0xFFFF;
// A data call: service 7, the B channel the controller chooses, from EAZ 0.
constexpr std::uint32_t kDataService = 7;
constexpr std::uint32_t kAnyBChannel = 0x83;
constexpr std::uint32_t kX75 = 1;
constexpr std::uint32_t kTransparent = 4;
constexpr std::size_t kMaxFile = 1 << 20;

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string InfoWords(unsigned info)
{
    const char* name = capi11_info_name(info);
    return Hex4(info) + " " + (name ? name : vemtix_capi_info_name(info));
}

// One application and its one call: messages put and got through the table.
class CallLine {
public:
    CallLine(vemtix_capi_app* app, const CapiToolOptions& options) : m_app(app), m_options(options) {}

    enum class Got { Message, Timeout, Stopped, Broke };

    // Puts a message of the application, numbered in turn; `data` follows a
    // DATA_B3_REQ, its Data field the offset. The driver's answer.
    unsigned Put(capi11_message& message, const std::string& data = {})
    {
        message.app_id = vemtix_capi_app_id(m_app);
        if (message.subcommand == CAPI11_REQ)
            message.number = static_cast<std::uint16_t>(m_nextNumber++ & 0x7FFF);
        std::string bytes(CAPI11_MAX_LENGTH, '\0');
        bytes.resize(capi11_encode(&message, bytes.data(), bytes.size()));
        if (message.command == CAPI11_DATA_B3) {
            capi11_set(&message, "data", static_cast<std::uint32_t>(bytes.size()));
            capi11_encode(&message, bytes.data(), bytes.size());
            bytes += data;
        }
        return vemtix_capi_put_message(m_app, bytes.data());
    }

    // A message with the fields given, the rest 0.
    unsigned Put(std::uint8_t command, std::uint8_t subcommand,
                 std::initializer_list<std::pair<const char*, std::uint32_t>> fields, const std::string& party = {},
                 const std::string& data = {})
    {
        capi11_message message;
        capi11_init(&message, 0, command, subcommand, m_answering);
        for (const auto& [name, value] : fields)
            capi11_set(&message, name, value);
        if (!party.empty())
            capi11_set_struct(&message, "called_party", party.data(), static_cast<std::uint8_t>(party.size()));
        return Put(message, data);
    }

    // A response answers the indication just got, with its number.
    unsigned Respond(const capi11_message& ind, std::initializer_list<std::pair<const char*, std::uint32_t>> fields)
    {
        m_answering = ind.number;
        return Put(ind.command, CAPI11_RESP, fields);
    }

    // The next message, waiting until `deadline` (NowMs; 0 for no end).
    Got Next(long long deadline, capi11_message& message, std::string& data)
    {
        for (;;) {
            if (CapiToolStopRequested())
                return Got::Stopped;
            const void* bytes = nullptr;
            const unsigned info = vemtix_capi_get_message(m_app, &bytes);
            if (info == VEMTIX_CAPI_OK) {
                const auto* raw = static_cast<const unsigned char*>(bytes);
                const std::size_t length = raw[0] | (raw[1] << 8);
                const std::size_t more = capi11_data_length(raw, length);
                m_last.assign(reinterpret_cast<const char*>(raw), length + more);
                if (capi11_decode(m_last.data(), m_last.size(), &message) != CAPI11_DECODED)
                    continue; // nothing this tool can answer
                data = m_last.substr(length);
                return Got::Message;
            }
            if (info == VEMTIX_CAPI_MESSAGES_LOST)
                continue;
            if (info != VEMTIX_CAPI_QUEUE_EMPTY) {
                m_broke = info;
                return Got::Broke;
            }
            const long long left = deadline == 0 ? kStopLookMs : deadline - NowMs();
            if (left <= 0)
                return Got::Timeout;
            const unsigned waited =
                vemtix_capi_wait_for_message(m_app, static_cast<int>(std::min<long long>(left, kStopLookMs)));
            if (waited == VEMTIX_CAPI_CONNECTION_LOST) {
                m_broke = waited;
                return Got::Broke;
            }
        }
    }

    unsigned Broke() const { return m_broke; }

    // The events of the call: standard error, or a JSON line with --json.
    void Event(const std::string& event, const std::string& fields, const std::string& text) const
    {
        if (m_options.json) {
            std::printf("{\"event\":\"%s\"%s}\n", event.c_str(), fields.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "vemtix-capi: %s\n", text.c_str());
        }
    }

    void Data(const std::string& data) const
    {
        if (m_options.json)
            std::printf("{\"event\":\"data\",\"length\":%zu,\"text\":%s}\n", data.size(), JsonString(data).c_str());
        else
            std::fwrite(data.data(), 1, data.size(), stdout);
        std::fflush(stdout);
    }

    void Cleared(unsigned info) const
    {
        const char* name = capi11_info_name(info);
        Event("cleared", ",\"info\":\"" + Hex4(info) + "\",\"info_name\":" + JsonString(name ? name : ""),
              "the call ended: " + InfoWords(info));
    }

private:
    vemtix_capi_app* m_app;
    const CapiToolOptions& m_options;
    unsigned m_nextNumber = 1;
    std::uint16_t m_answering = 0;
    std::string m_last;
    unsigned m_broke = VEMTIX_CAPI_OK;
};

bool ReadData(const CapiToolOptions& options, std::string& data)
{
    if (options.dataFile.empty()) {
        data = options.data;
        return true;
    }
    std::ifstream in(options.dataFile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vemtix-capi: cannot read %s\n", options.dataFile.c_str());
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data.size() > kMaxFile) {
        std::fprintf(stderr, "vemtix-capi: %s is larger than 1 MiB\n", options.dataFile.c_str());
        return false;
    }
    return true;
}

// What call does, step by step, until the call is cleared.
class OutgoingCall {
public:
    OutgoingCall(CallLine& line, const CapiToolOptions& options, std::string data)
        : m_line(line), m_options(options), m_data(std::move(data)),
          m_blockLength(std::max<std::size_t>(1, options.registerNumbers[3])),
          m_window(std::max<unsigned>(1, options.registerNumbers[2]))
    {
    }

    int Run()
    {
        const std::string called = "\x81" + m_options.number;
        if (const unsigned put = m_line.Put(CAPI11_CONNECT, CAPI11_REQ,
                                            {{"b_channel", kAnyBChannel}, {"service", kDataService}, {"eaz", '0'}},
                                            called);
            put != VEMTIX_CAPI_OK)
            return FailCapiTool("cannot put CONNECT_REQ", put);
        m_line.Event("calling", ",\"number\":" + JsonString(m_options.number), "calling " + m_options.number);
        long long deadline = NowMs() + m_options.waitMs;
        for (;;) {
            capi11_message message;
            std::string data;
            switch (m_line.Next(m_clearing ? m_clearDeadline : deadline, message, data)) {
            case CallLine::Got::Message:
                if (const std::optional<int> done = Take(message, data))
                    return *done;
                if (m_connected && !m_dataDeadlineSet) {
                    deadline = NowMs() + m_options.waitMs;
                    m_dataDeadlineSet = true;
                }
                break;
            case CallLine::Got::Timeout:
                if (m_clearing) {
                    std::fprintf(stderr, "vemtix-capi: the call was not cleared within %d ms\n", m_options.waitMs);
                    return kExitFailure;
                }
                if (!m_connected) {
                    m_line.Event("no_answer", "", m_options.number + " did not answer within " +
                                                      std::to_string(m_options.waitMs) + " ms");
                    m_status = kExitNoAnswer;
                } else {
                    std::fprintf(stderr, "vemtix-capi: %zu of %zu bytes came back within %d ms\n", m_back,
                                 m_data.size(), m_options.waitMs);
                    m_status = kExitFailure;
                }
                Disconnect();
                break;
            case CallLine::Got::Stopped:
                if (m_clearing)
                    return kExitFailure;
                m_status = kExitFailure;
                Disconnect();
                break;
            case CallLine::Got::Broke:
                return FailCapiTool("the connection ended", m_line.Broke());
            }
        }
    }

private:
    // The exit status once the call is over.
    std::optional<int> Take(const capi11_message& m, const std::string& data)
    {
        const auto info = static_cast<unsigned>(capi11_get(&m, "info"));
        if (m.subcommand == CAPI11_CONF && info != CAPI11_INFO_OK) {
            char name[48];
            capi11_message_name(m.command, m.subcommand, name, sizeof name);
            std::fprintf(stderr, "vemtix-capi: %s refused: %s\n", name, InfoWords(info).c_str());
            m_status = kExitFailure;
            if (m.command == CAPI11_CONNECT)
                return kExitFailure;
            Disconnect();
            return std::nullopt;
        }
        switch (m.command) {
        case CAPI11_CONNECT:
            m_plci = capi11_get(&m, "plci");
            break;
        case CAPI11_CONNECT_ACTIVE:
            m_line.Respond(m, {{"plci", m_plci}});
            m_connected = true;
            m_line.Event("answered", ",\"number\":" + JsonString(m_options.number), m_options.number + " answered");
            m_line.Put(CAPI11_SELECT_B2_PROTOCOL, CAPI11_REQ, {{"plci", m_plci}, {"b2_protocol", kX75}});
            m_line.Put(CAPI11_SELECT_B3_PROTOCOL, CAPI11_REQ, {{"plci", m_plci}, {"b3_protocol", kTransparent}});
            m_line.Put(CAPI11_CONNECT_B3, CAPI11_REQ, {{"plci", m_plci}});
            break;
        case CAPI11_CONNECT_B3:
            if (m.subcommand == CAPI11_CONF)
                m_ncci = capi11_get(&m, "ncci");
            break;
        case CAPI11_CONNECT_B3_ACTIVE:
            m_line.Respond(m, {{"ncci", m_ncci}});
            m_b3Up = true;
            SendBlocks();
            break;
        case CAPI11_DATA_B3:
            if (m.subcommand == CAPI11_CONF) {
                --m_outstanding;
                SendBlocks();
                break;
            }
            m_line.Respond(m, {{"ncci", m_ncci}, {"block_number", capi11_get(&m, "block_number")}});
            m_back += data.size();
            m_line.Data(data);
            if (m_back >= m_data.size() && m_sent == m_data.size())
                Disconnect();
            break;
        case CAPI11_DISCONNECT_B3:
            if (m.subcommand == CAPI11_IND)
                m_line.Respond(m, {{"ncci", m_ncci}});
            break;
        case CAPI11_DISCONNECT:
            if (m.subcommand != CAPI11_IND)
                break;
            m_line.Respond(m, {{"plci", m_plci}});
            return Over(info);
        case CAPI11_INFO:
            if (m.subcommand == CAPI11_IND)
                m_line.Respond(m, {{"plci", m_plci}});
            break;
        default:
            break;
        }
        return std::nullopt;
    }

    void SendBlocks()
    {
        while (m_b3Up && !m_clearing && m_sent < m_data.size() && m_outstanding < m_window) {
            const std::string block = m_data.substr(m_sent, m_blockLength);
            const unsigned put = m_line.Put(CAPI11_DATA_B3, CAPI11_REQ,
                                            {{"ncci", m_ncci},
                                             {"data_length", static_cast<std::uint32_t>(block.size())},
                                             {"block_number", m_nextBlock++ & 0xFF}},
                                            {}, block);
            if (put != VEMTIX_CAPI_OK) {
                FailCapiTool("cannot put DATA_B3_REQ", put);
                m_status = kExitFailure;
                Disconnect();
                return;
            }
            m_sent += block.size();
            ++m_outstanding;
        }
        if (m_b3Up && m_data.empty())
            Disconnect();
    }

    void Disconnect()
    {
        if (m_clearing)
            return;
        m_clearing = true;
        m_clearDeadline = NowMs() + m_options.waitMs;
        if (m_plci != 0)
            m_line.Put(CAPI11_DISCONNECT, CAPI11_REQ, {{"plci", m_plci}});
    }

    int Over(unsigned info)
    {
        m_line.Cleared(info);
        if (m_status != kExitSuccess)
            return m_status;
        if (!m_connected)
            return info == 0x3491 ? kExitBusy : kExitCleared;
        return m_back >= m_data.size() ? kExitSuccess : kExitFailure;
    }

    CallLine& m_line;
    const CapiToolOptions& m_options;
    const std::string m_data;
    const std::size_t m_blockLength;
    const unsigned m_window;
    std::uint32_t m_plci = 0;
    std::uint32_t m_ncci = 0;
    bool m_connected = false;
    bool m_dataDeadlineSet = false;
    bool m_b3Up = false;
    bool m_clearing = false;
    long long m_clearDeadline = 0;
    std::size_t m_sent = 0;
    std::size_t m_back = 0;
    unsigned m_outstanding = 0;
    unsigned m_nextBlock = 0;
    int m_status = kExitSuccess;
};

// What answer does: the first call offered, up to its end.
int AnswerCall(CallLine& line, const CapiToolOptions& options)
{
    if (const unsigned put = line.Put(CAPI11_LISTEN, CAPI11_REQ, {{"eaz_mask", kAllEaz}, {"si_mask", kAllServices}});
        put != VEMTIX_CAPI_OK)
        return FailCapiTool("cannot put LISTEN_REQ", put);
    const long long deadline = options.waitGiven ? NowMs() + options.waitMs : 0;
    std::uint32_t plci = 0;
    std::uint32_t ncci = 0;
    for (;;) {
        capi11_message m;
        std::string data;
        switch (line.Next(plci == 0 ? deadline : 0, m, data)) {
        case CallLine::Got::Message:
            break;
        case CallLine::Got::Timeout:
            line.Event("no_call", "", "no call came within " + std::to_string(options.waitMs) + " ms");
            return kExitNoAnswer;
        case CallLine::Got::Stopped:
            if (plci != 0)
                line.Put(CAPI11_DISCONNECT, CAPI11_REQ, {{"plci", plci}});
            return kExitFailure;
        case CallLine::Got::Broke:
            return FailCapiTool("the connection ended", line.Broke());
        }
        const auto info = static_cast<unsigned>(capi11_get(&m, "info"));
        if (m.subcommand == CAPI11_CONF && info != CAPI11_INFO_OK) {
            char name[48];
            capi11_message_name(m.command, m.subcommand, name, sizeof name);
            std::fprintf(stderr, "vemtix-capi: %s refused: %s\n", name, InfoWords(info).c_str());
            return kExitFailure;
        }
        if (m.subcommand != CAPI11_IND)
            continue;
        switch (m.command) {
        case CAPI11_CONNECT: {
            if (plci != 0) { // a second call while one is taken
                line.Respond(m, {{"plci", capi11_get(&m, "plci")}, {"reject", 1}});
                break;
            }
            plci = capi11_get(&m, "plci");
            const capi11_value& calling = m.values[capi11_field_index(m.layout, "calling_party")];
            const std::string from =
                calling.size > 1 ? std::string(reinterpret_cast<const char*>(calling.bytes) + 1, calling.size - 1) : "";
            const std::string eaz(1, static_cast<char>(capi11_get(&m, "eaz")));
            line.Event("call", ",\"from\":" + JsonString(from) + ",\"eaz\":" + JsonString(eaz),
                       "call from " + (from.empty() ? std::string("an unknown number") : from) + " on EAZ " + eaz);
            line.Put(CAPI11_LISTEN_B3, CAPI11_REQ, {{"plci", plci}});
            line.Respond(m, {{"plci", plci}, {"reject", 0}});
            break;
        }
        case CAPI11_CONNECT_ACTIVE:
            line.Respond(m, {{"plci", plci}});
            break;
        case CAPI11_CONNECT_B3:
            ncci = capi11_get(&m, "ncci");
            line.Respond(m, {{"ncci", ncci}, {"reject", 0}});
            break;
        case CAPI11_CONNECT_B3_ACTIVE:
            line.Respond(m, {{"ncci", ncci}});
            break;
        case CAPI11_DATA_B3:
            line.Data(data);
            line.Respond(m, {{"ncci", ncci}, {"block_number", capi11_get(&m, "block_number")}});
            if (options.echo)
                line.Put(CAPI11_DATA_B3, CAPI11_REQ,
                         {{"ncci", ncci},
                          {"data_length", static_cast<std::uint32_t>(data.size())},
                          {"block_number", capi11_get(&m, "block_number")}},
                         {}, data);
            break;
        case CAPI11_DISCONNECT_B3:
            line.Respond(m, {{"ncci", ncci}});
            break;
        case CAPI11_DISCONNECT:
            line.Respond(m, {{"plci", capi11_get(&m, "plci")}});
            if (capi11_get(&m, "plci") == plci) {
                line.Cleared(info);
                return kExitSuccess;
            }
            break;
        case CAPI11_INFO:
            line.Respond(m, {{"plci", capi11_get(&m, "plci")}});
            break;
        default:
            break;
        }
    }
}

} // namespace

int RunCall(const CapiToolOptions& options)
{
    std::string data;
    if (!ReadData(options, data))
        return kExitFailure;
    unsigned info = 0;
    vemtix_capi_app* app = RegisterCapiApp(options, info);
    if (!app)
        return FailCapiTool("cannot register", info);
    CallLine line(app, options);
    const int status = OutgoingCall(line, options, std::move(data)).Run();
    vemtix_capi_release(app);
    return status;
}

int RunAnswer(const CapiToolOptions& options)
{
    unsigned info = 0;
    vemtix_capi_app* app = RegisterCapiApp(options, info);
    if (!app)
        return FailCapiTool("cannot register", info);
    CallLine line(app, options);
    const int status = AnswerCall(line, options);
    vemtix_capi_release(app);
    return status;
}
