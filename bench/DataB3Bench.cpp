// One DATA_B3 round trip of 2048 bytes as an application makes it: from this
// process through libvemtix-capi and the socket into a running vemtix (headless,
// the stand-in driver), over the pseudo-terminal to ta-sim's echo number "100" and
// back: the DATA_B3_REQ put, its DATA_B3_CONF and the DATA_B3_IND with the data
// (checked byte for byte), and the DATA_B3_RESP put. Beside it, taking turns round
// by round in the same run, the bare floor between processes: a SOCK_SEQPACKET
// round trip of the same packets plus a pseudo-terminal round trip of the same
// bytes. The figures are the medians of the rounds; the goal is in kGoals.
#include "bench/EchoCall.h"

#include <benchmark/benchmark.h>

#include <pty.h>
#include <sys/socket.h>
#include <termios.h>

namespace {

constexpr std::size_t kBlock = 2048;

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
