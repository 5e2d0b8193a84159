#include "app/EndingLog.h"

#include <csignal>
#include <cstdio>

namespace {

void dropLog(CStdioFile& log, const CFileException& error)
{
    const std::size_t lost = log.UnwrittenLines();
    log.Abort();
    SayOnStandardError("the trace log " + error.m_strFileName + " could not be written (" + error.GetSystemReason() +
                       "): " + std::to_string(lost) + (lost == 1 ? " line" : " lines") + " lost");
}

} // namespace

void SayOnStandardError(const std::string& text)
{
    // A reader that has gone (the session dropped) must not end the program
    // halfway through its ending.
    std::signal(SIGPIPE, SIG_IGN);
    std::fprintf(stderr, "vemtix: %s\n", text.c_str());
}

void FlushLogForEnding(CStdioFile& log)
{
    try {
        log.Flush();
    } catch (const CFileException& error) {
        dropLog(log, error);
    }
}

void CloseLogForEnding(CStdioFile& log)
{
    try {
        log.Close();
    } catch (const CFileException& error) {
        dropLog(log, error);
    }
}
