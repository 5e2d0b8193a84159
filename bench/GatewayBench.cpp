// The application gateway under load, in this process as in the program: the
// gateway on this thread's event loop with a driver that answers every request at
// once, its clients on threads of their own through libvemtix-capi.
//
// GatewayRoundTrip: a put and its confirmation through the library, the socket,
// the gateway and the driver, beside a bare SOCK_SEQPACKET ping-pong between two
// threads measured in the same run (BareRoundTrip).
// GatewayLoad: 64 applications put 1,000,000 messages in all and read each
// confirmation back: none may be lost or reach another application, and the
// process's resident memory may grow by at most 4 MiB after the first 100,000.
// The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "capi/Capi.h"
#include "gateway/Gateway.h"
#include "tests/gateway/EchoDriver.h"
#include "tests/support/FakeDriver.h"

#include <vemtix/capi-app.h>

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Round trips timed together in one iteration; the time of one is the total divided by this.
constexpr int kBatch = 2000;
// The applications must divide kMessages evenly: 1,000,000 / 64 = 15,625 each, with nothing
// dropped by the integer division.
constexpr int kApplications = 64;
constexpr long kMessages = 1000000;
// The confirmation at which the resident memory is first read, so that what registration and first
// use allocate is not counted as growth.
constexpr long kSettled = 100000;

// Builds a message of 12 bytes, 8 of header and 4 of parameters. Two-byte fields are
// little-endian: appId 0x0102 is stored as 02 01 in bytes 2 and 3, the number likewise in bytes 6
// and 7. The length, 12, fits in byte 0, so byte 1 stays zero.
std::string Request(WORD appId, WORD number)
{
    const std::string parameters = "\xaa\xbb\xcc\xdd";
    std::string message(8, '\0');
    message[0] = static_cast<char>(8 + parameters.size());
    message[2] = static_cast<char>(appId & 0xFF);
    message[3] = static_cast<char>(appId >> 8);
    message[4] = 0x05;
    message[6] = static_cast<char>(number & 0xFF);
    message[7] = static_cast<char>(number >> 8);
    return message + parameters;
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

// One put and its confirmation, kBatch times; false on any fault.
bool RoundTrips(vemtix_capi_app* app, double& seconds)
{
    const WORD appId = vemtix_capi_app_id(app);
    const double start = Seconds(CLOCK_MONOTONIC);
    // Only one message is under way at a time, so the total is a sum of latencies and not a
    // throughput. Each step must succeed before the next, and the wait gives up after 5000 ms.
    for (int i = 0; i < kBatch; ++i) {
        const std::string request = Request(appId, static_cast<WORD>(i));
        const void* message = nullptr;
        if (vemtix_capi_put_message(app, request.data()) != VEMTIX_CAPI_OK ||
            vemtix_capi_wait_for_message(app, 5000) != VEMTIX_CAPI_OK ||
            vemtix_capi_get_message(app, &message) != VEMTIX_CAPI_OK)
            return false;
    }
    // Written only when the whole batch succeeded. Registering and releasing lie outside the
    // measured time.
    seconds = Seconds(CLOCK_MONOTONIC) - start;
    return true;
}

void GatewayRoundTrip(benchmark::State& state)
{
    Served served;
    if (!served.started) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // These two need not be atomic: the client writes them, and this thread reads them only
        // after join().
        bool ok = false;
        double seconds = 0;
        std::thread client([&] {
            vemtix_capi_app* app = nullptr;
            if (vemtix_capi_register(1024, 2, 7, 2048, &app) == VEMTIX_CAPI_OK) {
                ok = RoundTrips(app, seconds);
                vemtix_capi_release(app);
            }
            // Set on failure as well, and before the wake-up, so that ServeUntil finds it true
            // when it looks again.
            done = true;
            WakeLoop();
        });
        ServeUntil(done);
        client.join();
        if (!ok) {
            state.SkipWithError("a round trip failed");
            return;
        }
        state.SetIterationTime(seconds);
        // A batch of 0.1 s gives 0.1 / 2000 * 1e6 = 50 us for one round trip.
        state.counters["round_trip_us"] = seconds / kBatch * 1e6;
    }
}

void BareRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            state.SkipWithError("no socket pair");
            return;
        }
        // Sends back whatever arrives. recv returns 0 once the other end is shut down, and that
        // ends the thread.
        std::thread echo([fd = pair[1]] {
            char packet[200];
            ssize_t got;
            while ((got = recv(fd, packet, sizeof packet, 0)) > 0)
                send(fd, packet, static_cast<std::size_t>(got), MSG_NOSIGNAL);
        });
        // The same 12 bytes as a put through the gateway, so that both benchmarks carry requests
        // of equal size.
        const std::string request = Request(1, 1);
        char answer[200];
        const double start = Seconds(CLOCK_MONOTONIC);
        for (int i = 0; i < kBatch; ++i) {
            send(pair[0], request.data(), request.size(), MSG_NOSIGNAL);
            recv(pair[0], answer, sizeof answer, 0);
        }
        const double seconds = Seconds(CLOCK_MONOTONIC) - start;
        // The echo thread is blocked in recv; the shutdown releases it, so it must come before the
        // join. The descriptors are closed only after the join, when the thread no longer uses
        // them.
        shutdown(pair[0], SHUT_RDWR);
        echo.join();
        close(pair[0]);
        close(pair[1]);
        state.SetIterationTime(seconds);
        state.counters["round_trip_us"] = seconds / kBatch * 1e6;
    }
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

// With manual time the library reports what SetIterationTime was given. For the two round trips
// that leaves out thread start and set-up; for GatewayLoad it includes the clients' start and
// registration.
BENCHMARK(GatewayRoundTrip)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareRoundTrip)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GatewayLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first goal is a ratio: with a bare round trip of 10 us the gateway may take up to 30 us. The
// others are fixed limits, and the counts have no unit.
const BenchGoal kGoals[] = {
    {"gateway: a put and its confirmation, against a bare SOCK_SEQPACKET round trip",
     {"GatewayRoundTrip", "round_trip_us"}, "us", GoalBound::AtMostTimesBaseline, 3, "bare round trip",
     {"BareRoundTrip", "round_trip_us"}},
    {"gateway: 64 applications, 1,000,000 messages: messages lost", {"GatewayLoad", "lost"}, "", GoalBound::Exactly, 0},
    {"gateway: 64 applications, 1,000,000 messages: messages crossed", {"GatewayLoad", "crossed"}, "",
     GoalBound::Exactly, 0},
    {"gateway: 64 applications, 1,000,000 messages: resident memory growth after the first 100,000",
     {"GatewayLoad", "rss_growth_mib"}, "MiB", GoalBound::AtMost, 4},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
