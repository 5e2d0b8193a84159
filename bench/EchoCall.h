// The direct path of a DATA_B3 round trip, shared by the benchmarks that time it:
// vemtix headless on a ta-sim of its own, and an application of libvemtix-capi
// with one B3 connection to ta-sim's echo number "100".
#pragma once

#include "bench/BenchApplication.h"
#include "capi11/MessageTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

inline constexpr int kRoundTrips = 100;

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline std::string Encode(capi11_message& message, const std::string& data = {})
{
    std::string bytes(CAPI11_MAX_LENGTH, '\0');
    bytes.resize(capi11_encode(&message, bytes.data(), bytes.size()));
    if (message.command == CAPI11_DATA_B3 && message.subcommand != CAPI11_RESP &&
        message.subcommand != CAPI11_CONF) {
        capi11_set(&message, "data", static_cast<std::uint32_t>(bytes.size()));
        capi11_encode(&message, bytes.data(), bytes.size());
    }
    return bytes + data;
}

// vemtix headless on a ta-sim of its own, its socket in a temporary folder that
// this process's applications use while it runs.
class RunningVemtix {
public:
    RunningVemtix()
    {
        const std::string runtime = m_dir.File("runtime");
        mkdir(runtime.c_str(), 0700);
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        m_savedRuntime = saved ? saved : "";
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (m_sim.DevicePath().empty())
            return;
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        m_pid = SpawnChild(VEMTIX_PATH,
                           {"--headless", "--windir", m_dir.File("windows"), "--drive-root", m_dir.File("root"),
                            "--port", "COM1=" + m_sim.DevicePath()},
                           quiet, quiet);
        close(quiet);
        const std::string socket = runtime + "/" VEMTIX_CAPI_SOCKET_FOLDER "/" VEMTIX_CAPI_SOCKET_NAME;
        struct stat info {};
        m_ready = m_pid > 0 && WaitFor([&] { return stat(socket.c_str(), &info) == 0; }, 10000);
    }
    ~RunningVemtix()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            ReapChild(m_pid, 10000);
        }
        setenv("XDG_RUNTIME_DIR", m_savedRuntime.c_str(), 1);
    }
    RunningVemtix(const RunningVemtix&) = delete;
    RunningVemtix& operator=(const RunningVemtix&) = delete;

    bool Ready() const { return m_ready; }

private:
    TempDir m_dir;
    TaSim m_sim{{"--network-log", m_dir.File("network")}};
    std::string m_savedRuntime;
    pid_t m_pid = -1;
    bool m_ready = false;
};

// An application with one B3 connection to the echo number.
class EchoCall {
public:
    explicit EchoCall(vemtix_capi_app* app) : m_app(app), m_id(vemtix_capi_app_id(app)) {}

    // Brings the call and its B3 connection up; why not, when it does not come up.
    std::string Connect()
    {
        const std::string called = "\x81" "100";
        capi11_message req;
        capi11_init(&req, m_id, CAPI11_CONNECT, CAPI11_REQ, m_number++);
        capi11_set(&req, "b_channel", 0x83);
        capi11_set(&req, "service", 7);
        capi11_set(&req, "eaz", '0');
        capi11_set_struct(&req, "called_party", called.data(), static_cast<std::uint8_t>(called.size()));
        if (vemtix_capi_put_message(m_app, Encode(req).data()) != VEMTIX_CAPI_OK)
            return "CONNECT_REQ was refused";
        capi11_message m;
        std::string data;
        for (int i = 0; i < 8 && m_ncci == 0; ++i) {
            if (!Next(m, data))
                return "the call did not come up";
            if (m.command == CAPI11_CONNECT && m.subcommand == CAPI11_CONF) {
                m_plci = static_cast<std::uint16_t>(capi11_get(&m, "plci"));
            } else if (m.command == CAPI11_CONNECT_ACTIVE) {
                Respond(m, "plci", m_plci);
                Put(CAPI11_CONNECT_B3, CAPI11_REQ, "plci", m_plci);
            } else if (m.command == CAPI11_CONNECT_B3_ACTIVE) {
                m_ncci = static_cast<std::uint16_t>(capi11_get(&m, "ncci"));
                Respond(m, "ncci", m_ncci);
            }
        }
        return m_ncci != 0 ? "" : "the B3 connection did not come up";
    }

    // One block out, its confirmation and its echo back (checked), the response.
    bool RoundTrip(const std::string& block)
    {
        capi11_message req;
        capi11_init(&req, m_id, CAPI11_DATA_B3, CAPI11_REQ, m_number++);
        capi11_set(&req, "ncci", m_ncci);
        capi11_set(&req, "data_length", static_cast<std::uint32_t>(block.size()));
        m_lastRequest = Encode(req, block);
        if (vemtix_capi_put_message(m_app, m_lastRequest.data()) != VEMTIX_CAPI_OK)
            return false;
        bool confirmed = false;
        bool echoed = false;
        while (!confirmed || !echoed) {
            capi11_message m;
            std::string data;
            if (!Next(m, data) || m.command != CAPI11_DATA_B3)
                return false;
            if (m.subcommand == CAPI11_CONF) {
                confirmed = capi11_get(&m, "info") == 0;
                m_lastConf = m_raw;
                if (!confirmed)
                    return false;
            } else {
                if (data != block)
                    return false;
                echoed = true;
                m_lastInd = m_raw;
                capi11_message resp;
                capi11_init(&resp, m_id, CAPI11_DATA_B3, CAPI11_RESP, m.number);
                capi11_set(&resp, "ncci", m_ncci);
                capi11_set(&resp, "block_number", capi11_get(&m, "block_number"));
                m_lastResp = Encode(resp);
                if (vemtix_capi_put_message(m_app, m_lastResp.data()) != VEMTIX_CAPI_OK)
                    return false;
            }
        }
        return true;
    }

    // The bytes of the last round trip, for the floor.
    const std::string& Request() const { return m_lastRequest; }
    const std::string& Confirmation() const { return m_lastConf; }
    const std::string& Indication() const { return m_lastInd; }
    const std::string& Response() const { return m_lastResp; }

private:
    bool Next(capi11_message& m, std::string& data)
    {
        const void* bytes = nullptr;
        if (vemtix_capi_wait_for_message(m_app, 5000) != VEMTIX_CAPI_OK ||
            vemtix_capi_get_message(m_app, &bytes) != VEMTIX_CAPI_OK)
            return false;
        const auto* raw = static_cast<const unsigned char*>(bytes);
        const std::size_t length = raw[0] | (raw[1] << 8);
        m_raw.assign(reinterpret_cast<const char*>(raw), length + capi11_data_length(raw, length));
        if (capi11_decode(m_raw.data(), m_raw.size(), &m) != CAPI11_DECODED)
            return false;
        data = m_raw.substr(length);
        return true;
    }

    void Put(std::uint8_t command, std::uint8_t subcommand, const char* field, std::uint16_t value,
             std::uint16_t number = 0)
    {
        capi11_message message;
        capi11_init(&message, m_id, command, subcommand, subcommand == CAPI11_REQ ? m_number++ : number);
        capi11_set(&message, field, value);
        vemtix_capi_put_message(m_app, Encode(message).data());
    }

    void Respond(const capi11_message& ind, const char* field, std::uint16_t value)
    {
        Put(ind.command, CAPI11_RESP, field, value, ind.number);
    }

    vemtix_capi_app* m_app;
    std::uint16_t m_id;
    std::uint16_t m_number = 1;
    std::uint16_t m_plci = 0;
    std::uint16_t m_ncci = 0;
    std::string m_raw;
    std::string m_lastRequest, m_lastConf, m_lastInd, m_lastResp;
};

// Microseconds per round trip of a round of `count`; false stops the round.
inline double TimedRound(const std::function<bool()>& roundTrip, std::string& why, int count = kRoundTrips)
{
    const double start = Seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < count; ++i)
        if (!roundTrip()) {
            why = why.empty() ? "a round trip failed" : why;
            return 0;
        }
    return (Seconds(CLOCK_MONOTONIC) - start) / count * 1e6;
}

// Runs every round once per iteration of `state`, each iteration starting one
// round further on, so that the load of a shared machine meets every round alike;
// a round that sets `why` ends the benchmark's rounds.
template <typename State>
void AlternateRounds(State& state, const std::vector<std::function<void()>>& rounds, const std::string& why)
{
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < rounds.size() && why.empty(); ++i)
            rounds[(turn + i) % rounds.size()]();
        ++turn;
    }
}

// A block of `size` bytes that no two neighbouring offsets share, for data that
// must come back exactly.
inline std::string PatternBlock(std::size_t size)
{
    std::string block(size, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31 + 7);
    return block;
}
