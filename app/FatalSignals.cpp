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

// The signals of a crash, named with the module and call that crashed.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The other signals whose default action ends the program; the real-time signals
// too. SIGTERM, SIGINT and SIGHUP are the orderly ending's.
constexpr int kEndingSignals[] = {SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE,  SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGSTKFLT, SIGIO,   SIGXCPU,  SIGPWR};

// A crash from a stack overflow has no stack left to run the handler on.
alignas(16) char g_alternateStack[64 * 1024];

bool isCrash(int signal)
{
    for (const int crash : kCrashSignals)
        if (crash == signal)
            return true;
    return false;
}

// "SIGQUIT", "SIGRTMIN+3": by hand, as snprintf is not async-signal-safe.
void nameSignal(int signal, char (&name)[24])
{
    std::size_t at = 0;
    auto add = [&](const char* text) {
        for (; *text && at + 1 < sizeof name; ++text)
            name[at++] = *text;
    };
    add("SIG");
    if (const char* abbreviation = sigabbrev_np(signal)) {
        add(abbreviation);
    } else {
        const int offset = signal - SIGRTMIN;
        const char digits[] = {static_cast<char>('0' + offset / 10 % 10), static_cast<char>('0' + offset % 10), '\0'};
        add("RTMIN+");
        add(offset >= 10 ? digits : digits + 1);
    }
    name[at] = '\0';
}

void onFatalSignal(int signal)
{
    const int saved = errno;
    SaveWhatASignalHandlerCan();
    char name[24];
    nameSignal(signal, name);
    if (isCrash(signal)) {
        const char* module = ReportedModulePath();
        const char* call = CurrentModuleCall();
        const char* tail = "; the trace log is complete up to the crash";
        if (*module && call)
            SayInSignalHandler({"the driver module ", module, " crashed (", name, ") in ", call, tail});
        else
            SayInSignalHandler({"the program crashed (", name, ")", tail});
    } else {
        SayInSignalHandler({"ended by ", name, "; the trace log is complete and the ports are restored"});
    }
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
    // No other signal's handler may run over this one's work.
    sigfillset(&action.sa_mask);
    action.sa_flags = ownStack ? SA_ONSTACK : 0;
    for (const int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
    for (const int signal : kEndingSignals)
        sigaction(signal, &action, nullptr);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}
