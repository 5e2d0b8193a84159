// A driver request sent with SendMessage through the service window's request
// handler and back, flat and nested three deep, beside a bare virtual call in the
// same run. Goal: under 1 µs per request, nested ones included.
#include "bench/BenchApplication.h"
#include "capi/CapiModule.h"
#include "tests/support/RunningProgram.h"

#include <benchmark/benchmark.h>


namespace {

struct Callee {
    virtual ~Callee() = default;
    virtual LRESULT Call(WORD type, LPARAM argument) = 0;
};

struct StoringCallee : Callee {
    LRESULT Call(WORD type, LPARAM argument) override
    {
        stored = static_cast<WORD>(argument + type);
        return 1;
    }
    WORD stored = 0;
};

void bareVirtualCall(benchmark::State& state)
{
    StoringCallee concrete;
    Callee* callee = &concrete;
    benchmark::DoNotOptimize(callee);
    LPARAM argument = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(callee->Call(REQ_SET_AUX_BLOCK, ++argument));
    }
}

void storingRequest(benchmark::State& state)
{
    RunningProgram program;
    const HWND hwnd = program.View()->GetSafeHwnd();
    LPARAM argument = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SendMessage(hwnd, g_nCapiNotifyMsg, REQ_SET_AUX_BLOCK, ++argument));
    }
}

// REQ_CALLBACK goes back to the driver, which sends the next one from inside that
// call, until three requests are open at once.
void nestedThreeDeep(benchmark::State& state)
{
    RunningProgram program;
    const HWND hwnd = program.View()->GetSafeHwnd();
    int depth = 0;
    program.driver.onServiceEvent = [&](WORD, WORD, DWORD) {
        if (++depth < 3)
            SendMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, depth);
    };
    for (auto _ : state) {
        depth = 0;
        benchmark::DoNotOptimize(SendMessage(hwnd, g_nCapiNotifyMsg, REQ_CALLBACK, 0));
        // The fake driver keeps a record of each call; keep it from growing for ever.
        program.driver.calls.clear();
    }
    state.SetItemsProcessed(state.iterations() * 3);
}

} // namespace

BENCHMARK(bareVirtualCall);
BENCHMARK(storingRequest);
BENCHMARK(nestedThreeDeep);

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv);
}
