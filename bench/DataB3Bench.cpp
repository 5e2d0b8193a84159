// One DATA_B3 round trip of 2048 bytes as an application makes it: from this
// process through libvemtix-capi and the socket into a running vemtix (headless,
// the stand-in driver), over the pseudo-terminal to ta-sim's echo number "100" and
// back: the DATA_B3_REQ put, its DATA_B3_CONF and the DATA_B3_IND with the data
// (checked byte for byte), and the DATA_B3_RESP put. Beside it, taking turns round
// by round in the same run, the bare floor between processes: a SOCK_SEQPACKET
// round trip of the same packets plus a pseudo-terminal round trip of the same
// bytes. The figures are the medians of the rounds; the goal is in kGoals.
#include "bench/BareFloor.h"
#include "bench/EchoCall.h"

#include <benchmark/benchmark.h>


namespace {

constexpr std::size_t kBlock = 2048;

void DataB3RoundTrip(benchmark::State& state)
{
    RunningVemtix vemtix;
    vemtix_capi_app* app = nullptr;
    if (!vemtix.Ready() || vemtix_capi_register(1024, 2, 7, kBlock, &app) != VEMTIX_CAPI_OK) {
        state.SkipWithError("vemtix with ta-sim did not start");
        return;
    }
    std::string block = PatternBlock(kBlock);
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
    // The socket: the request's packet, its reply, the confirmation's and the
    // indication's packets; the response's packet and its reply. The line: the
    // request, the confirmation and the indication; the response.
    const std::string header(VEMTIX_CAPI_HEADER_SIZE, '\0');
    BareSocket socket({{header + call.Request(), {header, header + call.Confirmation(), header + call.Indication()}},
                       {header + call.Response(), {header}}});
    BarePty pty({{call.Request(), {call.Confirmation() + call.Indication()}}, {call.Response(), {}}});
    std::vector<double> through, bareSocket, barePty;
    const std::vector<std::function<void()>> rounds{
        [&] { through.push_back(TimedRound([&] { return call.RoundTrip(block); }, why)); },
        [&] { bareSocket.push_back(TimedRound([&] { return socket.RoundTrip(); }, why)); },
        [&] { barePty.push_back(TimedRound([&] { return pty.RoundTrip(); }, why)); },
    };
    AlternateRounds(state, rounds, why);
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
