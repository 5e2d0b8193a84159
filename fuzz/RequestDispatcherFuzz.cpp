// The service window's requests in any order with any argument: handles that name
// no block, blocks too small for what they should hold, ids of no port, and
// requests sent from inside the program's calls into the driver (its controls,
// callbacks, serial notifications and expired timer slots). The adapter on each
// port answers with bytes of the input, and time moves as the input says.
#include "capi/CapiModule.h"
#include "capi/SettingsBlock.h"
#include "fuzz/FuzzProgram.h"
#include "platform/Comm.h"
#include "platform/GlobalMemory.h"
#include "platform/TestClock.h"
#include "platform/Window.h"
#include "tests/support/PtyPair.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Deep enough for a driver that answers a call with requests that call it again.
constexpr int kMaxDepth = 6;
constexpr int kPortCount = 4;

struct Counts {
    long requests = 0;
    long nested = 0;
    long strayHandles = 0;
    long smallBlocks = 0;
    long strayIds = 0;
    long linesOpened = 0;
};
Counts g_counts;

TestClock* g_clock;
std::array<std::unique_ptr<PtyPair>, kPortCount> g_ports;
FuzzedDataProvider* g_input;
std::vector<HGLOBAL> g_blocks;
int g_depth = 0;

// Between the opening of the line's port and the line's being up (or given up).
bool bringingUp()
{
    const CVemtixView* view = FuzzProgram().View();
    return view && view->m_nLineCommId >= 0 && !view->m_bLineOpen;
}

// What fits into the adapter's side of the line now; the rest is lost, as the
// program may not read its port for a long time.
void offer(PtyPair& port, const std::string& bytes)
{
    if (!bytes.empty() && write(port.Master(), bytes.data(), bytes.size()) < 0 && errno != EAGAIN)
        Check(false);
}

// The adapters, on the clock's 10 ms beat, busy waits included: each echoes what
// it was sent and answers with bytes of the input. While a bring-up runs, the beat
// first waits a moment for the command just written, as bytes cross the
// pseudo-terminal a little after their write; once per busy wait is enough, since
// the bring-up follows each command with one.
constexpr DWORD kAdapterBeatMs = 10;
constexpr DWORD kCommandGapMs = 100;
constexpr int kCrossingMs = 2;
DWORD g_lastAnswer;

void answerCommands()
{
    const CVemtixView* view = FuzzProgram().View();
    const bool due = bringingUp() && g_clock->Now() - g_lastAnswer >= kCommandGapMs;
    for (int n = 0; n < kPortCount; ++n) {
        PtyPair* port = g_ports[n].get();
        const bool linePort = due && view->m_strLinePort == "COM" + std::to_string(n + 1);
        pollfd heard{port->Master(), POLLIN, 0};
        if (poll(&heard, 1, linePort ? kCrossingMs : 0) <= 0)
            continue;
        std::string answer = port->ReadWaiting();
        answer += g_input && g_input->remaining_bytes() > 0 ? g_input->ConsumeRandomLengthString(80) : "\r\nOK\r\n";
        offer(*port, answer);
        if (linePort) {
            pollfd arrived{port->Device(), POLLIN, 0};
            poll(&arrived, 1, kCrossingMs);
        }
        g_lastAnswer = g_clock->Now();
    }
}

HWND serviceWindow()
{
    return FuzzProgram().View()->GetSafeHwnd();
}

bool takesHandle(WORD type)
{
    return type == REQ_SET_SETTINGS || type == REQ_SET_TRACE_BLOCK || type == REQ_SET_AUX_BLOCK;
}

LPARAM argumentFor(WORD type)
{
    LPARAM argument = 0;
    switch (g_input->ConsumeIntegralInRange(0, 3)) {
    case 0:
        argument = g_blocks.empty() ? 0 : g_blocks[g_input->ConsumeIntegralInRange<std::size_t>(0, g_blocks.size() - 1)];
        break;
    case 1:
        argument = static_cast<WORD>(FuzzProgram().View()->m_nLineCommId);
        break;
    case 2:
        argument = g_input->ConsumeIntegralInRange(-1, 9);
        break;
    default:
        argument = static_cast<LPARAM>(g_input->ConsumeIntegral<DWORD>());
    }
    const auto low = static_cast<HGLOBAL>(argument & 0xFFFF);
    if (takesHandle(type) && GlobalSize(low) == 0)
        ++g_counts.strayHandles;
    if (type == REQ_SET_SETTINGS && GlobalSize(low) > 0 && GlobalSize(low) < SettingsBlock::kMinimumSize)
        ++g_counts.smallBlocks;
    if (type == REQ_CLOSE_LINE && static_cast<std::int16_t>(argument) != FuzzProgram().View()->m_nLineCommId)
        ++g_counts.strayIds;
    return argument;
}

void request(bool post)
{
    const WORD type = g_input->ConsumeBool() ? g_input->ConsumeIntegralInRange<WORD>(0, 13) : g_input->ConsumeIntegral<WORD>();
    const LPARAM argument = argumentFor(type);
    ++g_counts.requests;
    if (g_depth > 0)
        ++g_counts.nested;
    if (post)
        PostMessage(serviceWindow(), g_nCapiNotifyMsg, type, argument);
    else if (SendMessage(serviceWindow(), g_nCapiNotifyMsg, type, argument) == 1 && type == REQ_OPEN_LINE)
        ++g_counts.linesOpened;
}

void allocateBlock()
{
    const auto size = g_input->ConsumeIntegralInRange<DWORD>(0, 80);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    if (block == 0)
        return;
    const std::vector<std::uint8_t> bytes = g_input->ConsumeBytes<std::uint8_t>(size);
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    g_blocks.push_back(block);
}

// The driver frees a block of its own, whoever holds the handle; a locked one stays.
void freeBlock()
{
    if (g_blocks.empty())
        return;
    const std::size_t at = g_input->ConsumeIntegralInRange<std::size_t>(0, g_blocks.size() - 1);
    if (GlobalFree(g_blocks[at]) == 0)
        g_blocks.erase(g_blocks.begin() + static_cast<std::ptrdiff_t>(at));
}

void step()
{
    switch (g_input->ConsumeIntegralInRange(0, 7)) {
    case 0:
        request(false);
        break;
    case 1:
        request(true);
        break;
    case 2:
        allocateBlock();
        break;
    case 3:
        freeBlock();
        break;
    case 4:
        offer(*g_ports[g_input->ConsumeIntegralInRange(0, kPortCount - 1)], g_input->ConsumeRandomLengthString(100));
        break;
    case 5:
        // Ticks fire, expired slots go to the driver, posted requests are delivered;
        // inside a bring-up's driver call the bring-up's own waits move time.
        if (!bringingUp())
            g_clock->Advance(g_input->ConsumeIntegralInRange<DWORD>(0, 200));
        break;
    case 6:
        SendMessage(serviceWindow(), WM_COMMNOTIFY, g_input->ConsumeIntegral<WORD>(), g_input->ConsumeIntegral<DWORD>());
        break;
    default:
        QCoreApplication::processEvents();
    }
}

// What the driver does inside a call of the program: a few steps of the input.
void insideDriverCall()
{
    if (g_depth >= kMaxDepth || !g_input || g_input->remaining_bytes() == 0 || !g_input->ConsumeBool())
        return;
    ++g_depth;
    for (int n = g_input->ConsumeIntegralInRange(1, 3); n > 0 && g_input->remaining_bytes() > 0; --n)
        step();
    --g_depth;
}

// Back to the state of the start, so that each input runs on its own.
void reset()
{
    g_input = nullptr;
    RunningProgram& program = FuzzProgram();
    CVemtixView* view = program.View();
    QCoreApplication::processEvents();
    for (auto& port : g_ports)
        port->ReadWaiting();
    if (view->m_nLineCommId >= 0)
        Check(program.Request(REQ_CLOSE_LINE, static_cast<WORD>(view->m_nLineCommId)) == 1);
    Check(view->m_nLineCommId < 0 && !view->m_bLineOpen && program.Frame()->m_bMsn);
    program.Request(REQ_STOP_TIMER);
    FreeAllSlots(view->m_timers);
    view->m_hSettings = program.settingsBlock;
    view->m_hTrace = 0;
    view->m_hAux = 0;
    for (HGLOBAL block : g_blocks)
        Check(GlobalFree(block) == 0);
    g_blocks.clear();
    for (auto& port : g_ports) {
        port->ReadWaiting();
        tcflush(port->Device(), TCIOFLUSH);
    }
    view->ClearTraceList();
    program.driver.calls.clear();
    KeepTraceLogSmall(*view);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_clock = new TestClock;
    g_clock->StartRepeating(kAdapterBeatMs, answerCommands);
    for (int n = 0; n < kPortCount; ++n) {
        g_ports[n] = std::make_unique<PtyPair>();
        fcntl(g_ports[n]->Master(), F_SETFL, fcntl(g_ports[n]->Master(), F_GETFL) | O_NONBLOCK);
        SetCommPortDevice(n + 1, g_ports[n]->DevicePath());
    }
    RunningProgram::Options options;
    options.onControl = [](WORD, DWORD) { insideDriverCall(); };
    RunningProgram& program = FuzzProgram(options);
    program.driver.onServiceEvent = [](WORD, WORD, DWORD) { insideDriverCall(); };
    program.driver.onTimerExpired = [](WORD, WORD) { insideDriverCall(); };
    std::atexit([] {
        std::fprintf(stderr,
                     "dispatcher: %ld requests survived, %ld of them nested in driver calls; "
                     "%ld handles named no block, %ld settings blocks too small, %ld ids named no line; "
                     "%ld lines brought up\n",
                     g_counts.requests, g_counts.nested, g_counts.strayHandles, g_counts.smallBlocks,
                     g_counts.strayIds, g_counts.linesOpened);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    g_input = &input;
    while (input.remaining_bytes() > 0)
        step();
    reset();
    return 0;
}
