// One DATA_B3 round trip of 2048 bytes as an application makes it: from this
// process through libvemtix-capi and the socket into a running vemtix (headless,
// the stand-in driver), over the pseudo-terminal to ta-sim's echo number "100" and
// back: the DATA_B3_REQ put, its DATA_B3_CONF and the DATA_B3_IND with the data
// (checked byte for byte), and the DATA_B3_RESP put. Beside it, taking turns round
// by round in the same run, the bare floor between processes: a SOCK_SEQPACKET
// round trip of the same packets plus a pseudo-terminal round trip of the same
// bytes. The figures are the medians of the rounds; the goal is in kGoals.
#include "bench/BenchApplication.h"
#include "capi11/MessageTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBlock = 2048;
constexpr int kRoundTrips = 100;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Encode(capi11_message& message, const std::string& data = {})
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

// The floor's peer, in a child process: reads `request` bytes (or one packet) from
// `fd` and writes the answers, each in one write, for as long as `fd` is open.
pid_t EchoChild(int fd, const std::vector<std::size_t>& requests, const std::vector<std::vector<std::string>>& answers,
                int closeInChild)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    close(closeInChild);
    std::vector<char> buffer(2 * kBlock + 256);
    for (;;) {
        for (std::size_t r = 0; r < requests.size(); ++r) {
            std::size_t got = 0;
            while (got < requests[r]) {
                const ssize_t n = read(fd, buffer.data() + got, requests[r] - got);
                if (n <= 0)
                    _exit(0);
                got += static_cast<std::size_t>(n);
            }
            for (const std::string& answer : answers[r])
                if (write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                    _exit(1);
        }
    }
}

bool ReadExactly(int fd, std::size_t count)
{
    std::vector<char> buffer(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, buffer.data() + got, count - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The socket's part: the request's packet out, its reply, the confirmation's and
// the indication's packets back; the response's packet out and its reply.
class BareSocket {
public:
    BareSocket(const EchoCall& call)
    {
        const std::string header(VEMTIX_CAPI_HEADER_SIZE, '\0');
        m_out = {header + call.Request(), header + call.Response()};
        m_back = {{header, header + call.Confirmation(), header + call.Indication()}, {header}};
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        m_fd = pair[0];
        m_child = EchoChild(pair[1], {m_out[0].size(), m_out[1].size()}, m_back, pair[0]);
        close(pair[1]);
    }
    ~BareSocket()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (m_child > 0)
            ReapChild(m_child, 5000);
    }
    BareSocket(const BareSocket&) = delete;
    BareSocket& operator=(const BareSocket&) = delete;

    bool RoundTrip()
    {
        std::vector<char> packet(VEMTIX_CAPI_PACKET_MAX + kBlock);
        for (std::size_t i = 0; i < m_out.size(); ++i) {
            if (send(m_fd, m_out[i].data(), m_out[i].size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m_out[i].size()))
                return false;
            for (const std::string& reply : m_back[i])
                if (recv(m_fd, packet.data(), packet.size(), 0) != static_cast<ssize_t>(reply.size()))
                    return false;
        }
        return true;
    }

private:
    std::vector<std::string> m_out;
    std::vector<std::vector<std::string>> m_back;
    int m_fd = -1;
    pid_t m_child = -1;
};

// The pseudo-terminal's part: the request and its data out on the device side, raw
// as the program sets its port, the confirmation and the indication with its data
// back, then the response out.
class BarePty {
public:
    explicit BarePty(const EchoCall& call)
        : m_request(call.Request()), m_response(call.Response()),
          m_answer(call.Confirmation().size() + call.Indication().size())
    {
        int master = -1;
        if (openpty(&master, &m_device, nullptr, nullptr, nullptr) != 0)
            return;
        termios raw{};
        tcgetattr(m_device, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_device, TCSANOW, &raw);
        m_child = EchoChild(master, {m_request.size(), m_response.size()},
                            {{call.Confirmation() + call.Indication()}, {}}, m_device);
        close(master);
    }
    ~BarePty()
    {
        if (m_device >= 0)
            close(m_device);
        if (m_child > 0) {
            kill(m_child, SIGTERM);
            ReapChild(m_child, 5000);
        }
    }
    BarePty(const BarePty&) = delete;
    BarePty& operator=(const BarePty&) = delete;

    bool RoundTrip()
    {
        return write(m_device, m_request.data(), m_request.size()) == static_cast<ssize_t>(m_request.size()) &&
               ReadExactly(m_device, m_answer) &&
               write(m_device, m_response.data(), m_response.size()) == static_cast<ssize_t>(m_response.size());
    }

private:
    std::string m_request;
    std::string m_response;
    std::size_t m_answer;
    int m_device = -1;
    pid_t m_child = -1;
};

// Microseconds per round trip of a round; false stops the round.
double TimedRound(const std::function<bool()>& roundTrip, std::string& why)
{
    const double start = Seconds(CLOCK_MONOTONIC);
    for (int i = 0; i < kRoundTrips; ++i)
        if (!roundTrip()) {
            why = why.empty() ? "a round trip failed" : why;
            return 0;
        }
    return (Seconds(CLOCK_MONOTONIC) - start) / kRoundTrips * 1e6;
}

void DataB3RoundTrip(benchmark::State& state)
{
    RunningVemtix vemtix;
    vemtix_capi_app* app = nullptr;
    if (!vemtix.Ready() || vemtix_capi_register(1024, 2, 7, kBlock, &app) != VEMTIX_CAPI_OK) {
        state.SkipWithError("vemtix with ta-sim did not start");
        return;
    }
    std::string block(kBlock, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 31 + 7);
    EchoCall call(app);
    std::string why = call.Connect();
    // The first round trip shows the bytes that cross: the floor is measured with the same.
    if (why.empty() && !call.RoundTrip(block))
        why = "the first block did not come back";
    if (!why.empty()) {
        vemtix_capi_release(app);
        state.SkipWithError(why.c_str());
        return;
    }
    BareSocket socket(call);
    BarePty pty(call);
    std::vector<double> through, bareSocket, barePty;
    const std::vector<std::function<void()>> rounds{
        [&] { through.push_back(TimedRound([&] { return call.RoundTrip(block); }, why)); },
        [&] { bareSocket.push_back(TimedRound([&] { return socket.RoundTrip(); }, why)); },
        [&] { barePty.push_back(TimedRound([&] { return pty.RoundTrip(); }, why)); },
    };
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < rounds.size() && why.empty(); ++i)
            rounds[(turn + i) % rounds.size()]();
        ++turn;
    }
    vemtix_capi_release(app);
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["round_trip_us"] = Median(through);
    state.counters["bare_socket_us"] = Median(bareSocket);
    state.counters["bare_pty_us"] = Median(barePty);
    state.counters["bare_us"] = Median(bareSocket) + Median(barePty);
}

} // namespace

BENCHMARK(DataB3RoundTrip)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

const BenchGoal kGoals[] = {
    {"call: a DATA_B3 round trip of 2048 bytes through vemtix, the stand-in driver and ta-sim's echo number (median)",
     {"DataB3RoundTrip", "round_trip_us"}, "us", GoalBound::AtMostTimesBaseline, 1.2,
     "bare socket + pty round trips of the same bytes, between processes", {"DataB3RoundTrip", "bare_us"}},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
