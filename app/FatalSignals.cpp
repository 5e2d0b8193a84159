#include "app/FatalSignals.h"

#include "capi/ModuleCall.h"
#include "framework/CStdioFile.h"
#include "platform/Comm.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

struct FatalSignal {
    int number;
    const char* name;
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
};
constexpr int kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// A crash from a stack overflow has no stack left to run the handler on.
alignas(16) char g_alternateStack[64 * 1024];

int indexOf(int signal)
{
    for (int i = 0; i < kFatalCount; ++i)
        if (kFatalSignals[i].number == signal)
            return i;
    return -1;
}

void onFatalSignal(int signal)
{
    const int saved = errno;
    SaveWhatASignalHandlerCan();
    const int index = indexOf(signal);
    const char* name = index >= 0 ? kFatalSignals[index].name : "a fatal signal";
    const char* module = ReportedModulePath();
    const char* call = CurrentModuleCall();
    const char* tail = "; the trace log is complete up to the crash";
    if (*module && call)
        SayInSignalHandler({"the driver module ", module, " crashed (", name, ") in ", call, tail});
    else
        SayInSignalHandler({"the program crashed (", name, ")", tail});
    // The signal's own end: once this handler returns, the raised signal (or the
    // faulting instruction again) meets the default action. Not a sanitizer's
    // handler that may have been there before: it would end with a status instead.
    std::signal(signal, SIG_DFL);
    raise(signal);
    errno = saved;
}

} // namespace

void SaveWhatASignalHandlerCan()
{
    CStdioFile::WriteOutKeptFileInSignalHandler();
    RestoreCommPortsInSignalHandler();
}

void SayInSignalHandler(std::initializer_list<const char*> parts)
{
    char line[8192];
    std::size_t length = 0;
    auto add = [&](const char* text) {
        const std::size_t size = std::min(std::strlen(text), sizeof line - 1 - length);
        std::memcpy(line + length, text, size);
        length += size;
    };
    add("vemtix: ");
    for (const char* part : parts)
        add(part ? part : "");
    line[length++] = '\n';
    for (std::size_t done = 0; done < length;) {
        const ssize_t written = write(STDERR_FILENO, line + done, length - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

void InstallFatalSignalHandlers()
{
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    const bool ownStack = sigaltstack(&stack, nullptr) == 0;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // No other signal's handler may run over this one's work.
    sigfillset(&action.sa_mask);
    action.sa_flags = ownStack ? SA_ONSTACK : 0;
    for (const FatalSignal& fatal : kFatalSignals)
        sigaction(fatal.number, &action, nullptr);
}
