// ta-sim: an ISDN terminal adapter on a pseudo-terminal, for tests and the demo.
#include "adapter/CapiController.h"
#include "adapter/CommandInterpreter.h"
#include "adapter/ConfirmationQueue.h"
#include "adapter/ControlFifo.h"
#include "adapter/DeviceLink.h"
#include "adapter/LineNoise.h"
#include "adapter/NumberStore.h"
#include "adapter/Options.h"
#include "adapter/PseudoTerminal.h"
#include "adapter/Replay.h"
#include "adapter/StopSignal.h"
#include "adapter/Transcript.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace {

// A program that hangs up right after an answer gets this long to read it.
constexpr int kHangUpGraceMs = 2000;
// How often a port held by a program is looked at, to free it once that program
// is gone; a program started right after a kill finds it free.
constexpr int kHolderCheckMs = 5;

// The words of a control line: "call", FROM, TO and the rest as the caller's text.
constexpr std::size_t kControlWords = 4;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "ta-sim: %s\n", message.c_str());
    return 1;
}

class Adapter {
public:
    Adapter(const Options& options, PseudoTerminal& pty, Transcript& transcript, NumberStore& numbers,
            std::optional<ReplaySession> replay, ControlFifo& control, int networkLog)
        : m_options(options), m_pty(pty), m_transcript(transcript), m_replay(std::move(replay)),
          m_interpreter(numbers, InterpreterSettingsFor(options)),
          m_controller(numbers, options.network), m_control(control), m_networkLog(networkLog),
          m_start(Clock::now())
    {
        for (const ScheduledCall& scheduled : options.incoming)
            m_scheduled.push_back({scheduled.call, m_start + std::chrono::milliseconds(scheduled.afterMs)});
        const std::uint64_t seed = options.seed ? *options.seed : std::random_device()();
        if (options.noise)
            m_noise.emplace(seed);
        if (options.babble)
            m_babble.emplace(seed + 1);
    }

    // Serves the line until a stop signal (0), a hang-up (0) or a failure (1).
    int Serve()
    {
        char buffer[4096];
        for (;;) {
            SendDueConfirmations();
            WatchTheHost(m_pty.ClearStaleExclusion());
            RunTheNetwork();
            const bool babbleNow = Babbling() && m_options.byteDelayMs == 0;
            pollfd fds[3] = {{m_pty.MasterFd(), static_cast<short>(POLLIN | (babbleNow ? POLLOUT : 0)), 0},
                             {StopSignal::Fd(), POLLIN, 0},
                             {m_control.Fd(), POLLIN, 0}};
            if (poll(fds, m_control.Fd() >= 0 ? 3 : 2, PollTimeoutMs()) < 0) {
                if (errno == EINTR)
                    continue;
                return Fail(std::string("poll: ") + std::strerror(errno));
            }
            if (fds[1].revents != 0) {
                TakeDownWhatCameBeforeTheStop(buffer, sizeof buffer);
                return 0;
            }
            if ((fds[0].revents & POLLOUT) != 0 || BabbleByteDue())
                Babble();
            if ((fds[0].revents & POLLIN) == 0) {
                if ((fds[0].revents & ~POLLOUT) != 0)
                    return Fail("the pseudo-terminal failed");
                continue;
            }
            const ssize_t n = m_pty.Read(buffer, sizeof buffer);
            if (n < 0)
                return Fail(std::string("read: ") + std::strerror(errno));
            const std::string_view chunk(buffer, static_cast<std::size_t>(n));
            m_transcript.Received(chunk);
            if (HandleChunk(chunk)) {
                m_pty.WaitUntilRead(kHangUpGraceMs, StopSignal::Fd());
                m_pty.HangUp();
                return 0;
            }
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    // The bytes that had come when the stop came still belong in the transcript, so
    // that it holds everything the line brought; they are not answered.
    void TakeDownWhatCameBeforeTheStop(char* buffer, std::size_t size)
    {
        for (ssize_t n; (n = m_pty.Read(buffer, size)) > 0;)
            m_transcript.Received(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    using Reply = CommandInterpreter::Reply;

    bool Babbling() const { return m_babble && m_answered > 0 && !m_options.silent; }

    bool BabbleByteDue() const
    {
        return Babbling() && m_options.byteDelayMs != 0 && Clock::now() >= m_nextBabble;
    }

    // A terminal adapter goes back to command mode when DTR drops; a pseudo-terminal
    // has no DTR, so the end of the port's holder stands for it: the mark of exclusive
    // use that it set goes when it closes the port, and a stale one (`staleCleared`)
    // tells of a holder killed. Without it, a program started after a kill would find
    // the adapter still in CAPI mode, deaf to its AT commands.
    void WatchTheHost(bool staleCleared)
    {
        if (!m_interpreter.InCapiMode()) {
            m_hostSeen = false;
            return;
        }
        const bool held = m_pty.Exclusive();
        if (staleCleared || (m_hostSeen && !held)) {
            m_interpreter.LeaveCapiMode();
            m_confirmations.Clear();
            m_controller.Reset("the host closed the port");
            m_hostSeen = false;
            TellEvents();
            return;
        }
        m_hostSeen = m_hostSeen || held;
    }

    // Calls that fall due, control lines, and what the far ends do.
    void RunTheNetwork()
    {
        std::vector<CapiController::Outgoing> out;
        const Clock::time_point now = Clock::now();
        for (auto call = m_scheduled.begin(); call != m_scheduled.end();) {
            if (call->at > now) {
                ++call;
                continue;
            }
            m_controller.Offer(call->call, now, out);
            call = m_scheduled.erase(call);
        }
        for (const std::string& line : m_control.TakeLines())
            TakeControlLine(line, now, out);
        m_controller.Tick(now, out);
        Deliver(out);
        TellEvents();
    }

    void TakeControlLine(const std::string& line, Clock::time_point now, std::vector<CapiController::Outgoing>& out)
    {
        const std::vector<std::string> words = SplitControlLine(line, kControlWords);
        if (words.empty())
            return;
        IncomingCall call;
        std::string error;
        if (words[0] != "call" || words.size() < 3) {
            Tell("control: the command is \"call FROM TO [TEXT]\"");
            return;
        }
        if (!ParseIncomingCall(words[1], words[2], words.size() > 3 ? words[3] : "", call, error)) {
            Tell("control: " + error);
            return;
        }
        m_controller.Offer(call, now, out);
    }

    void TellEvents()
    {
        for (const std::string& line : m_controller.TakeEvents())
            Tell(line);
    }

    void Tell(const std::string& line)
    {
        const std::string text = "ta-sim: " + line + "\n";
        if (m_networkLog >= 0) {
            if (write(m_networkLog, text.data(), text.size()) < 0) {
                // The log is for watching only; the network goes on without it.
            }
            return;
        }
        std::fputs(text.c_str(), stderr);
    }

    int PollTimeoutMs() const
    {
        int send = MsUntilNextSend();
        for (const int next : {m_controller.MsUntilNext(Clock::now()), MsUntilScheduled()})
            if (next >= 0)
                send = send < 0 ? next : std::min(send, next);
        if (!m_pty.Exclusive())
            return send;
        return send < 0 ? kHolderCheckMs : std::min(send, kHolderCheckMs);
    }

    int MsUntilScheduled() const
    {
        int next = -1;
        for (const Scheduled& call : m_scheduled) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(call.at - Clock::now()).count();
            const int ms = static_cast<int>(std::max<decltype(left)>(left, 0));
            next = next < 0 ? ms : std::min(next, ms);
        }
        return next;
    }

    int MsUntilNextSend() const
    {
        const int confirmation = m_confirmations.MsUntilNext(Clock::now());
        if (!Babbling() || m_options.byteDelayMs == 0)
            return confirmation;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_nextBabble - Clock::now()).count();
        const int babble = static_cast<int>(std::max<decltype(left)>(left, 0));
        return confirmation < 0 ? babble : std::min(confirmation, babble);
    }

    // Noise without line ends, as much as the line takes now; one byte at a time at
    // the pace of the byte delay. What does not fit is dropped: it is noise.
    void Babble()
    {
        std::string bytes = m_babble->Next();
        if (m_options.byteDelayMs != 0) {
            bytes.resize(1);
            m_nextBabble = Clock::now() + std::chrono::milliseconds(m_options.byteDelayMs);
        }
        const ssize_t sent = m_pty.WriteSome(bytes);
        if (sent > 0)
            m_transcript.Sent(std::string_view(bytes).substr(0, static_cast<std::size_t>(sent)));
    }

    // true when the hang-up count has been reached; the rest of the chunk is dropped.
    bool HandleChunk(std::string_view chunk)
    {
        std::string pending;
        for (std::size_t at = 0; at < chunk.size(); ++at) {
            // B3 data in bulk: byte by byte it costs the echo's turn 20 us for 2 KB.
            if (const std::size_t data = m_replay ? 0 : std::min(m_interpreter.CapiDataBytesAhead(), chunk.size() - at);
                data > 0) {
                m_interpreter.TakeCapiData(chunk.substr(at, data));
                at += data;
                if (at == chunk.size())
                    break;
            }
            const char byte = chunk[at];
            const Reply reply = m_replay ? (m_replay->Feed(byte, pending) ? Reply::Answer : Reply::None)
                                         : m_interpreter.Feed(byte, pending);
            if (reply == Reply::Message) {
                Send(pending);
                pending.clear();
                std::vector<CapiController::Outgoing> out;
                m_controller.Take(m_interpreter.CapiMessage(), Clock::now(), out);
                Deliver(out);
                TellEvents();
            }
            if (reply != Reply::Answer)
                continue;
            // Confirmations belong to the CAPI session; sent after its end they would
            // land in the middle of the AT dialogue that follows.
            if (!m_interpreter.InCapiMode()) {
                m_confirmations.Clear();
                m_controller.Reset("the line went back to command mode");
                TellEvents();
            }
            // Noise follows answers to commands only: after a confirmation the driver
            // would take it for the length field of the next message.
            if (m_noise)
                pending += m_noise->Next();
            Send(pending);
            pending.clear();
            if (++m_answered == m_options.hangupAfter)
                return true;
        }
        Send(pending);
        return false;
    }

    // A confirmation held back (--conf-delay) holds back what the controller sends
    // after it too, so that nothing overtakes it.
    // What goes at once goes in one write, so that the driver reads it in one go.
    void Deliver(std::vector<CapiController::Outgoing>& out)
    {
        std::string now;
        for (CapiController::Outgoing& message : out) {
            if (message.confirmation && m_options.dropConf)
                continue;
            const bool delayed = message.confirmation && m_options.confDelayMs != 0;
            if (!delayed && m_confirmations.MsUntilNext(Clock::now()) < 0) {
                now += message.bytes;
                continue;
            }
            Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayed ? m_options.confDelayMs : 0);
            due = std::max(due, m_lastDue);
            m_lastDue = due;
            m_confirmations.Add(std::move(message.bytes), due);
        }
        Send(now);
    }

    void SendDueConfirmations()
    {
        while (const std::optional<std::string> confirmation = m_confirmations.TakeDue(Clock::now()))
            Send(*confirmation);
    }

    void Send(const std::string& bytes)
    {
        // A babbling adapter answers nothing more: its babble never ends a line.
        if (bytes.empty() || m_options.silent || Babbling())
            return;
        if (m_options.byteDelayMs == 0) {
            if (m_pty.Write(bytes, StopSignal::Fd()))
                m_transcript.Sent(bytes);
            return;
        }
        std::size_t sent = 0;
        while (sent < bytes.size() && m_pty.Write(bytes.substr(sent, 1), StopSignal::Fd())) {
            ++sent;
            if (sent < bytes.size() && StopSignal::WaitFor(static_cast<int>(m_options.byteDelayMs)))
                break;
        }
        m_transcript.Sent(std::string_view(bytes).substr(0, sent));
    }

    const Options& m_options;
    PseudoTerminal& m_pty;
    Transcript& m_transcript;
    std::optional<ReplaySession> m_replay;
    CommandInterpreter m_interpreter;
    std::optional<LineNoise> m_noise;
    std::optional<LineNoise> m_babble;
    Clock::time_point m_nextBabble;
    ConfirmationQueue m_confirmations;
    Clock::time_point m_lastDue;
    unsigned m_answered = 0;
    CapiController m_controller;
    ControlFifo& m_control;
    int m_networkLog;
    Clock::time_point m_start;
    struct Scheduled {
        IncomingCall call;
        Clock::time_point at;
    };
    std::vector<Scheduled> m_scheduled;
    bool m_hostSeen = false;
};

int Run(const Options& options)
{
    if (!StopSignal::Install())
        return Fail(std::string("cannot catch signals: ") + std::strerror(errno));
    std::string error;
    NumberStore numbers(options.statePath);
    if (!numbers.Load(error))
        return Fail(error);
    std::optional<ReplaySession> replay;
    if (!options.replayPath.empty()) {
        std::vector<ReplayExchange> exchanges;
        if (!LoadReplay(options.replayPath, exchanges, error))
            return Fail(error);
        replay.emplace(std::move(exchanges));
    }
    Transcript transcript;
    if (!options.transcriptPath.empty() && !transcript.Open(options.transcriptPath, error))
        return Fail(error);
    PseudoTerminal pty;
    if (!pty.Open(error))
        return Fail(error);
    DeviceLink link;
    if (!options.linkPath.empty() && !link.Create(options.linkPath, pty.DevicePath(), error))
        return Fail(error);

    ControlFifo control;
    if (!options.controlPath.empty() && !control.Create(options.controlPath, error))
        return Fail(error);
    int networkLog = -1;
    if (!options.networkLogPath.empty()) {
        networkLog = open(options.networkLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (networkLog < 0)
            return Fail("cannot open " + options.networkLogPath + ": " + std::strerror(errno));
    }

    std::printf("%s\n", pty.DevicePath().c_str());
    std::fflush(stdout);
    // Every change of a number is written at once, so there is nothing to save on the
    // way out; the link goes with `link`, the FIFO with `control`.
    const int status = Adapter(options, pty, transcript, numbers, std::move(replay), control, networkLog).Serve();
    if (networkLog >= 0)
        close(networkLog);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "ta-sim: %s (try --help)\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::fputs(VersionText(VEMTIX_VERSION).c_str(), stdout);
        return 0;
    }
    return Run(parsed.options);
}
