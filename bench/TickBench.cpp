// The driver's 10 ms tick as the program delivers it: a started program with a
// slot of period 1, each CapiTimerExpired stamped on CLOCK_MONOTONIC, beside a
// bare periodic timerfd read in a loop on its own thread over the same 10 s, and a
// second bare loop beside that one: how far the two bare loops differ is the
// spread that the machine's load alone makes, the yardstick for the ratio. Then
// the loop is kept busy by a 2000 ms BusyWait: afterwards one tick comes, then the
// steady period again, never a burst. The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "capi/CapiModule.h"
#include "serial/BusyWait.h"
#include "tests/support/RunningProgram.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <numeric>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPeriod = 0.010;
constexpr int kSteadyMs = 10000;

struct Figures {
    double meanMs = 0;
    double sdMs = 0;
    double p99DeviationMs = 0;
    double lost = 0;
};

// The periods between the stamps: their mean and spread, how far each is from
// 10 ms, and the ticks lost (a period of n times 10 ms stands for n - 1 of them).
// Each period is judged on its own, so that one lost tick counts once and does not
// make every later tick a period late.
Figures Analyse(const std::vector<double>& stamps)
{
    Figures figures;
    if (stamps.size() < 3)
        return figures;
    std::vector<double> periods;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        periods.push_back(stamps[i] - stamps[i - 1]);
    const double mean = std::accumulate(periods.begin(), periods.end(), 0.0) / static_cast<double>(periods.size());
    double squares = 0;
    std::vector<double> deviations;
    for (double period : periods) {
        squares += (period - mean) * (period - mean);
        deviations.push_back(std::abs(period - kPeriod));
        figures.lost += std::max(0.0, std::round(period / kPeriod) - 1);
    }
    figures.meanMs = mean * 1e3;
    figures.sdMs = std::sqrt(squares / static_cast<double>(periods.size())) * 1e3;
    std::sort(deviations.begin(), deviations.end());
    figures.p99DeviationMs = deviations[deviations.size() * 99 / 100] * 1e3;
    return figures;
}

int PeriodicTimerfd()
{
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec every10ms{{0, 10'000'000}, {0, 10'000'000}};
    timerfd_settime(fd, 0, &every10ms, nullptr);
    return fd;
}

std::uint64_t ReadExpirations(int fd)
{
    std::uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
        return 0;
    return expirations;
}

// The bare loop: each read's time, and the expirations one read took beyond the first.
void BareLoop(int runMs, std::vector<double>& stamps, double& extra)
{
    const int fd = PeriodicTimerfd();
    const double end = Seconds(CLOCK_MONOTONIC) + runMs / 1000.0;
    while (Seconds(CLOCK_MONOTONIC) < end) {
        const std::uint64_t expirations = ReadExpirations(fd);
        stamps.push_back(Seconds(CLOCK_MONOTONIC));
        extra += expirations > 1 ? static_cast<double>(expirations - 1) : 0;
    }
    close(fd);
}

// Runs the event loop for `ms` ms. Not QEventLoop::exec: once a program's main
// window has gone, the run counts as ended and exec() would return at once.
void RunLoop(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A program whose driver stamps every expiry of its one slot of period 1.
class TickedProgram {
public:
    TickedProgram()
    {
        program.driver.onTimerExpired = [this](WORD, WORD) { stamps.push_back(Seconds(CLOCK_MONOTONIC)); };
        program.Request(REQ_SET_TIMER, 1);
    }
    void Start() { program.Request(REQ_START_TIMER); }
    void Stop() { program.Request(REQ_STOP_TIMER); }

    RunningProgram program;
    std::vector<double> stamps;
};

void Report(benchmark::State& state, const char* prefix, const Figures& figures)
{
    const std::string name(prefix);
    state.counters[name + "mean_ms"] = figures.meanMs;
    state.counters[name + "sd_ms"] = figures.sdMs;
    state.counters[name + "p99_deviation_ms"] = figures.p99DeviationMs;
    state.counters[name + "lost"] = figures.lost;
}

void SteadyTick(benchmark::State& state)
{
    TickedProgram ticked;
    std::vector<double> bareStamps;
    std::vector<double> controlStamps;
    double bareExtra = 0;
    double controlExtra = 0;
    for (auto _ : state) {
        std::thread bare(BareLoop, kSteadyMs, std::ref(bareStamps), std::ref(bareExtra));
        std::thread control(BareLoop, kSteadyMs, std::ref(controlStamps), std::ref(controlExtra));
        ticked.Start();
        RunLoop(kSteadyMs);
        ticked.Stop();
        bare.join();
        control.join();
    }
    const Figures service = Analyse(ticked.stamps);
    const Figures bareLoop = Analyse(bareStamps);
    Report(state, "tick_", service);
    Report(state, "bare_", bareLoop);
    Report(state, "control_", Analyse(controlStamps));
    state.counters["bare_extra_expirations"] = bareExtra;
    state.counters["tick_mean_error_percent"] = 100.0 * std::abs(service.meanMs - 10.0) / 10.0;
    state.counters["bare_mean_error_percent"] = 100.0 * std::abs(bareLoop.meanMs - 10.0) / 10.0;
    state.counters["sd_vs_bare"] = bareLoop.sdMs > 0 ? service.sdMs / bareLoop.sdMs : 0;
    state.counters["p99_deviation_vs_bare"] =
        bareLoop.p99DeviationMs > 0 ? service.p99DeviationMs / bareLoop.p99DeviationMs : 0;
}

// Where the loop is kept busy: inside the tick's own handling (a driver that
// releases the line from its timer), or inside another timer's callback.
enum BlockPlace { kInsideTheTick = 0, kInsideAnotherTimer = 1 };

void TickAfterBlock(benchmark::State& state)
{
    constexpr DWORD kBlockMs = 2000;
    constexpr std::size_t kBlockAtTick = 100;
    TickedProgram ticked;
    double blockEnd = 0;
    double bareAtOnce = 0;
    const auto block = [&blockEnd] {
        BusyWait(kBlockMs);
        blockEnd = Seconds(CLOCK_MONOTONIC);
    };
    if (state.range(0) == kInsideTheTick) {
        ticked.program.driver.onTimerExpired = [&](WORD, WORD) {
            ticked.stamps.push_back(Seconds(CLOCK_MONOTONIC));
            if (ticked.stamps.size() == kBlockAtTick)
                block();
        };
    }
    for (auto _ : state) {
        // The bare loop blocked the same way: one read after the block takes all
        // the expirations that fell due meanwhile.
        std::thread bare([&bareAtOnce] {
            const int fd = PeriodicTimerfd();
            ReadExpirations(fd);
            BusyWait(kBlockMs);
            bareAtOnce = static_cast<double>(ReadExpirations(fd));
            close(fd);
        });
        ticked.Start();
        if (state.range(0) == kInsideAnotherTimer)
            QTimer::singleShot(1000, block);
        RunLoop(1000 + kBlockMs + 1000);
        ticked.Stop();
        bare.join();
    }
    std::vector<double> after;
    for (double stamp : ticked.stamps)
        if (stamp >= blockEnd)
            after.push_back(stamp);
    // Ticks closer than a fifth of the period to the first one came at once.
    double atOnce = 0;
    for (double stamp : after)
        atOnce += stamp - after.front() < kPeriod / 5 ? 1 : 0;
    const auto burst = static_cast<std::ptrdiff_t>(std::min<double>(atOnce, static_cast<double>(after.size())));
    const std::vector<double> steady(after.begin() + burst, after.end());

    state.counters["ticks_at_once"] = atOnce;
    state.counters["first_tick_after_block_ms"] = after.empty() ? -1 : (after.front() - blockEnd) * 1e3;
    state.counters["gap_to_second_tick_ms"] = after.size() < 2 ? -1 : (after[1] - after[0]) * 1e3;
    Report(state, "after_", Analyse(steady));
    state.counters["bare_expirations_at_once"] = bareAtOnce;
}

} // namespace

BENCHMARK(SteadyTick)->Name("Tick_10ms_over_10s")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TickAfterBlock)->Name("Tick_after_2000ms_BusyWait")->ArgName("inside_another_timer")->Arg(kInsideTheTick)->Arg(kInsideAnotherTimer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mean period within 0.36% of 10 ms (a limit within three times of the 0.12%
// when it was set); its spread and each period's deviation from 10 ms no worse than
// 1.25 times the bare loop's; no more ticks lost than the bare loop lost; one tick
// after a block, never a burst. The second bare loop's figures show how far two
// identical loops differ in the same run.
const BenchGoal kGoals[] = {
    {"10 ms tick: error of the mean period", {"Tick_10ms_over_10s", "tick_mean_error_percent"}, "%",
     GoalBound::AtMost, 0.36, "a bare timerfd loop", {"Tick_10ms_over_10s", "bare_mean_error_percent"}},
    {"10 ms tick: standard deviation of the period", {"Tick_10ms_over_10s", "tick_sd_ms"}, "ms",
     GoalBound::AtMostTimesBaseline, 1.25, "a bare timerfd loop", {"Tick_10ms_over_10s", "bare_sd_ms"}},
    {"10 ms tick: 99th percentile of a period's deviation from 10 ms", {"Tick_10ms_over_10s", "tick_p99_deviation_ms"},
     "ms", GoalBound::AtMostTimesBaseline, 1.25, "a bare timerfd loop",
     {"Tick_10ms_over_10s", "bare_p99_deviation_ms"}},
    {"10 ms tick: ticks lost in 10 s", {"Tick_10ms_over_10s", "tick_lost"}, "", GoalBound::AtMostPlusBaseline, 0,
     "a bare timerfd loop", {"Tick_10ms_over_10s", "bare_lost"}},
    {"10 ms tick: standard deviation of a second bare loop's period (the load's own spread)",
     {"Tick_10ms_over_10s", "control_sd_ms"}, "ms", GoalBound::Figure, 0, "a bare timerfd loop",
     {"Tick_10ms_over_10s", "bare_sd_ms"}},
    {"10 ms tick: 99th percentile of a second bare loop's deviation (the load's own)",
     {"Tick_10ms_over_10s", "control_p99_deviation_ms"}, "ms", GoalBound::Figure, 0, "a bare timerfd loop",
     {"Tick_10ms_over_10s", "bare_p99_deviation_ms"}},
    {"ticks at once after a 2000 ms BusyWait in the tick",
     {"Tick_after_2000ms_BusyWait/inside_another_timer:0", "ticks_at_once"}, "", GoalBound::Exactly, 1,
     "a bare timerfd", {"Tick_after_2000ms_BusyWait/inside_another_timer:0", "bare_expirations_at_once"}},
    {"ticks at once after a 2000 ms BusyWait in another timer",
     {"Tick_after_2000ms_BusyWait/inside_another_timer:1", "ticks_at_once"}, "", GoalBound::Exactly, 1,
     "a bare timerfd", {"Tick_after_2000ms_BusyWait/inside_another_timer:1", "bare_expirations_at_once"}},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
