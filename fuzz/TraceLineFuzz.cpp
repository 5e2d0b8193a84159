// The trace path: a TraceBlock of any size and contents, a NUL in it or not, or a
// handle that names no block, then REQ_ADD_LIST. Every line that is taken must be
// in the log file, whole, and at the end of the list.
#include "capi/CapiModule.h"
#include "fuzz/FuzzProgram.h"
#include "platform/GlobalMemory.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Lines taken into the log, and handles that named no block.
long g_nLines;
long g_nStrays;

off_t logSize()
{
    struct stat info {};
    return stat(TraceLogPath().c_str(), &info) == 0 ? info.st_size : -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzProgram();
    std::atexit([] {
        std::fprintf(stderr, "trace: %ld lines taken, each whole in the log and the list; %ld handles named no block\n",
                     g_nLines, g_nStrays);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CVemtixView* view = FuzzProgram().View();
    FuzzedDataProvider input(data, size);
    const bool named = input.ConsumeBool();
    const WORD stray = input.ConsumeIntegral<WORD>();
    const DWORD blockSize = input.ConsumeIntegralInRange<DWORD>(1, 600);
    std::string bytes = input.ConsumeRemainingBytesAsString();
    // Whatever the input leaves of the block is no NUL either.
    bytes.resize(blockSize, 'x');

    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, blockSize);
    Check(block != 0);
    std::memcpy(GlobalLock(block), bytes.data(), blockSize);
    GlobalUnlock(block);
    const HGLOBAL handle = named ? block : stray;
    const bool realBlock = GlobalSize(handle) > 0;

    view->m_logFile.Flush();
    const off_t before = logSize();
    const int countBefore = view->m_listTrace.GetCount();
    Check(FuzzProgram().Request(REQ_SET_TRACE_BLOCK, handle) == 1);
    Check(FuzzProgram().Request(REQ_ADD_LIST) == 1);
    view->m_logFile.Flush();

    if (realBlock) {
        // Cut at the NUL, at 254 characters or at the block's end; each line feed,
        // the one added included, is written as CR LF.
        std::string line(static_cast<const char*>(GlobalLock(handle)), GlobalSize(handle));
        GlobalUnlock(handle);
        line.resize(std::min<std::size_t>({strnlen(line.data(), line.size()), 254}));
        const auto feeds = std::count(line.begin(), line.end(), '\n');
        Check(logSize() == before + off_t(line.size() + feeds + 2));
        Check(view->m_listTrace.GetCount() == countBefore + 1);
        Check(view->m_listTrace.GetText(countBefore) == line);
    } else {
        Check(logSize() == before && view->m_listTrace.GetCount() == countBefore);
    }

    ++(realBlock ? g_nLines : g_nStrays);
    // Each input starts on an empty list, so that it allocates no more than it
    // frees and the fuzzer's leak check stays quiet.
    view->ClearTraceList();
    view->m_hTrace = 0;
    GlobalFree(block);
    KeepTraceLogSmall(*view);
    return 0;
}
