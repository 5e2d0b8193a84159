#include "fuzz/FuzzProgram.h"

#include "fuzz/FuzzHome.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {
constexpr off_t kLogLimit = 8 * 1024 * 1024;
} // namespace

RunningProgram& FuzzProgram(const RunningProgram::Options& options)
{
    // Never destroyed: the process ends with the fuzzer's run.
    static RunningProgram* program = [&] {
        SetUpFuzzHome();
        auto* started = new RunningProgram(options);
        Check(started->Started());
        return started;
    }();
    return *program;
}

void KeepTraceLogSmall(CVemtixView& view)
{
    view.m_logFile.Flush();
    struct stat info {};
    if (stat(TraceLogPath().c_str(), &info) != 0 || info.st_size < kLogLimit)
        return;
    view.m_logFile.Close();
    Check(view.m_logFile.Open(TraceLogPath().c_str(), CStdioFile::modeCreate | CStdioFile::modeWrite |
                                                          CStdioFile::typeText | CStdioFile::modeOwnerOnly));
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}
