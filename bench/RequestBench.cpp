// A driver request sent with SendMessage through the service window's request
// handler and back, flat and nested three deep, beside a bare SendMessage to a
// window that answers at once, flat and nested alike, in the same run. The driver
// records nothing, as a real one would not, so that only the program is timed.
// The goals are in kGoals.
#include "bench/BenchApplication.h"
#include "capi/CapiModule.h"
#include "platform/Window.h"
#include "tests/support/RunningProgram.h"

#include <benchmark/benchmark.h>

namespace {

// What SendMessage itself costs: a window that stores the argument and answers, and
// sends the same message to itself from inside, until `nestTo` calls are open.
class BareWindow : public WindowTarget {
public:
    BareWindow() : m_hwnd(CreateWindowHandle(*this)) {}
    ~BareWindow() override { DestroyWindowHandle(m_hwnd); }
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (nestTo > 0 && ++depth < nestTo)
            SendMessage(m_hwnd, message, wParam, lParam);
        stored = lParam;
        return 1;
    }

    HWND Handle() const { return m_hwnd; }

    int nestTo = 0;
    int depth = 0;
    LPARAM stored = 0;

private:
    HWND m_hwnd;
};

void bareSendMessage(benchmark::State& state)
{
    BareWindow window;
    LPARAM argument = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessage(window.Handle(), WM_USER, REQ_SET_AUX_BLOCK, ++argument));
}

void bareSendMessageNested(benchmark::State& state)
{
    BareWindow window;
    window.nestTo = 3;
    for (auto _ : state) {
        window.depth = 0;
        benchmark::DoNotOptimize(SendMessage(window.Handle(), WM_USER, REQ_CALLBACK, 0));
    }
    state.SetItemsProcessed(state.iterations() * 3);
}

// A driver that keeps no record of the calls: REQ_CALLBACK comes back to it, and it
// sends the next one from inside that call until three requests are open at once.
class NestingDriver : public CapiDriver {
public:
    void CapiControl(WORD, DWORD) override {}
    void CapiTimerExpired(WORD, WORD) override {}
    void CapiServiceEvent(WORD, WORD, DWORD) override
    {
        if (++depth < nestTo)
            SendMessage(window, g_nCapiNotifyMsg, REQ_CALLBACK, depth);
    }
    WORD CapiRegister(void*, WORD, WORD, WORD, WORD) override { return 0; }
    WORD CapiRelease(WORD) override { return 0; }
    WORD CapiPutMessage(WORD, void*) override { return 0; }

    HWND window = 0;
    int nestTo = 0;
    int depth = 0;
};

void storingRequest(benchmark::State& state)
{
    NestingDriver driver;
    RunningProgram::Options options;
    options.installed = &driver;
    RunningProgram program(options);
    const HWND hwnd = program.View()->GetSafeHwnd();
    LPARAM argument = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SendMessage(hwnd, g_nCapiNotifyMsg, REQ_SET_AUX_BLOCK, ++argument));
    }
    if (program.View()->m_hAux != LOWORD(static_cast<DWORD>(argument)))
        state.SkipWithError("the request did not store its handle");
}

void nestedThreeDeep(benchmark::State& state)
{
    NestingDriver driver;
    driver.nestTo = 3;
    RunningProgram::Options options;
    options.installed = &driver;
    RunningProgram program(options);
    driver.window = program.View()->GetSafeHwnd();
    for (auto _ : state) {
        driver.depth = 0;
        benchmark::DoNotOptimize(SendMessage(driver.window, g_nCapiNotifyMsg, REQ_CALLBACK, 0));
    }
    state.SetItemsProcessed(state.iterations() * 3);
    if (driver.depth != 3)
        state.SkipWithError("the requests did not nest three deep");
}

} // namespace

BENCHMARK(bareSendMessage);
BENCHMARK(storingRequest);
BENCHMARK(bareSendMessageNested);
BENCHMARK(nestedThreeDeep);

// At most 2.5 and 3.5 times a bare SendMessage of the same depth; limits within three
// times of the figures when they were set (10.6 ns, 44 ns).
const BenchGoal kGoals[] = {
    {"a request through the service window", {"storingRequest", "real_time"}, "ns", GoalBound::AtMost, 32,
     "a bare SendMessage", {"bareSendMessage", "real_time"}},
    {"a request through the service window, beside a bare SendMessage", {"storingRequest", "real_time"}, "ns",
     GoalBound::AtMostTimesBaseline, 2.5, "a bare SendMessage", {"bareSendMessage", "real_time"}},
    {"three requests nested, beside three nested bare SendMessage", {"nestedThreeDeep", "real_time"}, "ns",
     GoalBound::AtMostTimesBaseline, 3.5, "three nested bare SendMessage", {"bareSendMessageNested", "real_time"}},
    {"three requests, each sent inside the one before", {"nestedThreeDeep", "real_time"}, "ns",
     GoalBound::AtMost, 130, "three nested bare SendMessage", {"bareSendMessageNested", "real_time"}},
};

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, kGoals);
}
