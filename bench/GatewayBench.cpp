// The application gateway, two ways:
//
// GatewayRoundTrip: a put and its confirmation as an application makes them: from
// this process through libvemtix-capi and the socket into a running vemtix (its own
// process, headless, with the stand-in driver), over the pseudo-terminal to ta-sim
// (a third process) and back. Each LISTEN_REQ's LISTEN_CONF is checked: its
// application, its message number and an info of 0. Beside it, in the same run and taking turns
// round by round, the same put while 63 other applications are registered and
// idle, and the bare floor between processes: a SOCK_SEQPACKET round trip of the
// same packets (the put, its reply and the confirmation's message) plus a round
// trip over a pseudo-terminal of the same bytes (the request, the confirmation).
// The figures are the medians of the rounds.
// GatewayLoad: the gateway on this thread's event loop with a driver that answers
// every request at once, 64 applications on threads of their own putting 1,000,000
// messages in all and reading each confirmation back: none may be lost or reach
// another application, and the process's resident memory may grow by at most 2 MiB
// after the first 100,000.
// The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "bench/BareFloor.h"
#include "bench/EchoCall.h"
#include "capi/Capi.h"
#include "gateway/Gateway.h"
#include "tests/gateway/EchoDriver.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The applications must divide kMessages evenly: 1,000,000 / 64 = 15,625 each, with nothing
// dropped by the integer division.
constexpr int kApplications = 64;
constexpr long kMessages = 1000000;
// The confirmation at which the resident memory is first read, so that what registration and first
// use allocate is not counted as growth.
constexpr long kSettled = 100000;

// A LISTEN_REQ of the table's layout for controller 0, every EAZ and service, which
// the controller takes (a refused one would be answered sooner and flatter).
std::string Request(WORD appId, WORD number)
{
    capi11_message listen{};
    capi11_init(&listen, appId, CAPI11_LISTEN, CAPI11_REQ, number);
    capi11_set(&listen, "info_mask", 0);
    capi11_set(&listen, "eaz_mask", 0x03FF);
    capi11_set(&listen, "si_mask", 0xFFFF);
    return Encode(listen);
}

double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    // The kernel gives VmRSS in kB, hence the division by 1024. std::stod skips the blanks before
    // the number and stops at the unit after it. Without such a line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Serves the loop until `done`; the clients wake it when they finish.
void ServeUntil(const std::atomic<bool>& done)
{
    // processEvents sleeps until an event comes and does not notice the flag by itself. Whoever
    // sets `done` must therefore call WakeLoop afterwards, or this loop may sleep on.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Posts an empty call to the application's thread. The call does nothing; its arrival ends the
// wait in ServeUntil. Posting is allowed from any thread, so the clients may call this.
void WakeLoop()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

// The order of the members matters: the driver exists before it is installed, and both before the
// gateway starts. Destruction runs the other way, so the gateway goes first and the driver last.
struct Served {
    EchoDriver driver;
    ScopedCapiDriver installed{driver};
    Gateway gateway;
    bool started = gateway.Start();
};

constexpr int kPutRoundTrips = 200;
constexpr int kIdle = 63;
constexpr useconds_t kSettleUs = 200000;

// One put and its confirmation, checked: a LISTEN_CONF for this application with
// the request's number. Why not, when it is not.
std::string putAndConfirm(vemtix_capi_app* app, WORD number, std::string* confirmation = nullptr)
{
    const WORD appId = vemtix_capi_app_id(app);
    const std::string request = Request(appId, number);
    const void* message = nullptr;
    if (vemtix_capi_put_message(app, request.data()) != VEMTIX_CAPI_OK)
        return "a put was refused";
    if (vemtix_capi_wait_for_message(app, 5000) != VEMTIX_CAPI_OK ||
        vemtix_capi_get_message(app, &message) != VEMTIX_CAPI_OK)
        return "no confirmation came";
    const auto* bytes = static_cast<const unsigned char*>(message);
    const WORD length = static_cast<WORD>(bytes[0] | (bytes[1] << 8));
    capi11_message conf{};
    if (capi11_decode(bytes, length, &conf) != CAPI11_DECODED || conf.command != CAPI11_LISTEN ||
        conf.subcommand != CAPI11_CONF || conf.app_id != appId || conf.number != number)
        return "the confirmation is not the LISTEN_CONF of the request";
    if (capi11_get(&conf, "info") != CAPI11_INFO_OK)
        return "the LISTEN_REQ was refused";
    if (confirmation)
        confirmation->assign(reinterpret_cast<const char*>(bytes), length);
    return {};
}

void GatewayRoundTrip(benchmark::State& state)
{
    RunningVemtix vemtix;
    vemtix_capi_app* app = nullptr;
    if (!vemtix.Ready() || vemtix_capi_register(1024, 2, 7, 2048, &app) != VEMTIX_CAPI_OK) {
        state.SkipWithError("vemtix with ta-sim did not start");
        return;
    }
    // The first put brings nothing up (the register did), and shows the bytes that
    // cross: the floor is measured with the same.
    std::string confirmation;
    std::string why = putAndConfirm(app, 1, &confirmation);
    const std::string request = Request(vemtix_capi_app_id(app), 1);
    const std::string put = std::string(VEMTIX_CAPI_HEADER_SIZE, '\0') + request;
    // The socket: the put, its reply and the confirmation's packet. The line: the
    // request and its confirmation.
    const std::string header(VEMTIX_CAPI_HEADER_SIZE, '\0');
    BareSocket socket({{put, {header, header + confirmation}}});
    BarePty pty({{request, {confirmation}}});
    WORD number = 2;
    const auto gateway = [&] {
        std::string fault = putAndConfirm(app, number++);
        if (!fault.empty())
            why = fault;
        return fault.empty();
    };
    std::vector<double> single, beside, bareSocket, barePty;
    std::vector<vemtix_capi_app*> idle;
    const std::vector<std::function<void()>> rounds{
        [&] { single.push_back(TimedRound(gateway, why, kPutRoundTrips)); },
        [&] {
            for (int i = 0; i < kIdle; ++i) {
                vemtix_capi_app* other = nullptr;
                if (vemtix_capi_register(1024, 2, 7, 2048, &other) == VEMTIX_CAPI_OK)
                    idle.push_back(other);
            }
            if (idle.size() != kIdle)
                why = "the idle applications could not all register";
            // Idle, not just registered: the program's work for the registrations
            // (their trace lines, the list's refresh, the log's flush) is done first.
            usleep(kSettleUs);
            beside.push_back(TimedRound(gateway, why, kPutRoundTrips));
            for (vemtix_capi_app* other : idle)
                vemtix_capi_release(other);
            idle.clear();
        },
        [&] { bareSocket.push_back(TimedRound([&] { return socket.RoundTrip(); }, why, kPutRoundTrips)); },
        [&] { barePty.push_back(TimedRound([&] { return pty.RoundTrip(); }, why, kPutRoundTrips)); },
    };
    AlternateRounds(state, rounds, why);
    vemtix_capi_release(app);
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["round_trip_us"] = Median(single);
    state.counters["beside_63_idle_us"] = Median(beside);
    state.counters["bare_socket_us"] = Median(bareSocket);
    state.counters["bare_pty_us"] = Median(barePty);
    state.counters["bare_us"] = Median(bareSocket) + Median(barePty);
}

void GatewayLoad(benchmark::State& state)
{
    Served served;
    if (!served.started) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    for (auto _ : state) {
        std::atomic<long> confirmed{0};
        // Each message ends up in either `confirmed` or `lost`, so the two add up to kMessages.
        // `crossed` counts those confirmed messages that carried the wrong application or number.
        std::atomic<long> lost{0};
        std::atomic<long> crossed{0};
        std::atomic<int> running{kApplications};
        std::atomic<bool> done{false};
        std::atomic<double> settledMiB{0};
        served.driver.recordPuts = false;
        const double start = Seconds(CLOCK_MONOTONIC);
        std::vector<std::thread> clients;
        for (int c = 0; c < kApplications; ++c)
            clients.emplace_back([&] {
                vemtix_capi_app* app = nullptr;
                const long share = kMessages / kApplications;
                if (vemtix_capi_register(1024, 2, 7, 2048, &app) != VEMTIX_CAPI_OK) {
                    // An application that could not register loses its whole share, so the goal of
                    // no lost messages fails.
                    lost += share;
                } else {
                    const WORD appId = vemtix_capi_app_id(app);
                    for (long i = 0; i < share; ++i) {
                        const std::string request = Request(appId, static_cast<WORD>(i));
                        const void* message = nullptr;
                        if (vemtix_capi_put_message(app, request.data()) != VEMTIX_CAPI_OK ||
                            vemtix_capi_wait_for_message(app, 10000) != VEMTIX_CAPI_OK ||
                            vemtix_capi_get_message(app, &message) != VEMTIX_CAPI_OK) {
                            ++lost;
                            continue;
                        }
                        const auto* bytes = static_cast<const unsigned char*>(message);
                        // Reads back the two little-endian fields that Request wrote. The share of
                        // 15,625 is below 65,536, so no number comes twice within one application
                        // and a mismatch is unambiguous.
                        if ((bytes[2] | (bytes[3] << 8)) != appId ||
                            (bytes[6] | (bytes[7] << 8)) != static_cast<WORD>(i))
                            ++crossed;
                        // The atomic increment hands each value to one thread only, so exactly one
                        // client reads the memory, at the 100,000th confirmation over all
                        // applications.
                        if (++confirmed == kSettled)
                            settledMiB = ResidentMiB();
                    }
                    vemtix_capi_release(app);
                }
                // Only the client that brings the count to 0 ends the serving; until then the
                // others still need the loop to answer them.
                if (--running == 0) {
                    done = true;
                    WakeLoop();
                }
            });
        ServeUntil(done);
        for (std::thread& client : clients)
            client.join();
        const double seconds = Seconds(CLOCK_MONOTONIC) - start;
        state.SetIterationTime(seconds);
        state.counters["confirmed"] = static_cast<double>(confirmed);
        state.counters["lost"] = static_cast<double>(lost);
        state.counters["crossed"] = static_cast<double>(crossed);
        // If fewer than kSettled messages were confirmed, settledMiB is still 0 and this is the
        // whole resident memory.
        state.counters["rss_growth_mib"] = ResidentMiB() - settledMiB;
        state.counters["messages_per_s"] = static_cast<double>(confirmed) / seconds;
    }
}

} // namespace

BENCHMARK(GatewayRoundTrip)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GatewayLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A put's round trip at most 3 times the floor of its socket and pseudo-terminal
// round trips (it takes several turns of the program's loop and ta-sim's), and with
// 63 idle applications beside it at most 1.1 times one alone.
const BenchGoal kGoals[] = {
    {"gateway: a put and its LISTEN_CONF through vemtix, the stand-in driver and ta-sim (median)",
     {"GatewayRoundTrip", "round_trip_us"}, "us", GoalBound::AtMostTimesBaseline, 3,
     "bare socket + pty round trips, between processes", {"GatewayRoundTrip", "bare_us"}},
    {"gateway: the same put with 63 idle applications beside it", {"GatewayRoundTrip", "beside_63_idle_us"}, "us",
     GoalBound::AtMostTimesBaseline, 1.1, "the same put alone", {"GatewayRoundTrip", "round_trip_us"}},
    {"gateway: 64 applications, 1,000,000 messages: messages lost", {"GatewayLoad", "lost"}, "", GoalBound::Exactly, 0},
    {"gateway: 64 applications, 1,000,000 messages: messages crossed", {"GatewayLoad", "crossed"}, "",
     GoalBound::Exactly, 0},
    {"gateway: 64 applications, 1,000,000 messages: resident memory growth after the first 100,000",
     {"GatewayLoad", "rss_growth_mib"}, "MiB", GoalBound::AtMost, 2},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
