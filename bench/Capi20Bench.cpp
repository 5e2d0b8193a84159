// One DATA_B3 round trip of 2048 bytes as a CAPI 2.0 program makes it: through
// Debian's libcapi20 and our backend, libvemtix-capi and the socket into a running
// vemtix, over the pseudo-terminal to ta-sim's echo number "100" and back: the
// DATA_B3_REQ put, its DATA_B3_CONF (its handle checked) and the DATA_B3_IND
// (its data checked byte for byte), and the DATA_B3_RESP put. Beside it, taking
// turns round by round in the same run and against the same vemtix, the same trip
// of a libvemtix-capi application of its own (bench/EchoCall.h). The figures are
// the medians of the rounds; the goal is in kGoals.
//
// libcapi20 loads backends from one fixed folder only. As root, the program first
// starts again in a mount namespace of its own, with the build's module folder in
// that place and a fresh /dev/shm under libcapi20's table of application ids, so
// that the machine stays untouched; otherwise the benchmark says why it skips.
#include "bench/EchoCall.h"

#include <benchmark/benchmark.h>

#include <capi20.h>
#include <capiutils.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>

namespace {

constexpr std::size_t kBlock = 2048;
// Set in the environment of the program started again in its namespace.
constexpr const char* kInNamespace = "VEMTIX_BENCH_CAPI20_NAMESPACE";

// Why libcapi20 cannot see the backend here; empty when it can.
std::string g_whyNoModule;

std::string EnterModuleNamespace(char** argv)
{
    if (std::getenv(kInNamespace))
        return "";
    if (geteuid() != 0)
        return "skipped: needs root, for libcapi20's module folder";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skipped: no mount namespace of its own: ") + std::strerror(errno);
    if (mount(CAPI20_MODULE_FOLDER, CAPI20_MODULE_DIR, nullptr, MS_BIND, nullptr) != 0)
        return std::string("skipped: cannot bind the module folder over " CAPI20_MODULE_DIR ": ") +
               std::strerror(errno);
    if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return std::string("skipped: cannot mount a /dev/shm of its own: ") + std::strerror(errno);
    // libcapi20 opens its table as soon as it is loaded: start again.
    setenv(kInNamespace, "1", 1);
    execv("/proc/self/exe", argv);
    return std::string("skipped: cannot start again: ") + std::strerror(errno);
}

// A CAPI 2.0 application with one B3 connection to the echo number.
class Capi20EchoCall {
public:
    ~Capi20EchoCall()
    {
        if (m_appl != 0)
            capi20_release(m_appl);
    }

    // Registers and brings the call and its B3 connection up; why not, when not.
    std::string Connect()
    {
        if (capi20_isinstalled() != 0)
            return "libcapi20 finds no installed CAPI";
        if (capi20_register(1, 7, kBlock, &m_appl) != 0)
            return "libcapi20 did not register the application";
        unsigned char called[] = {4, 0x81, '1', '0', '0'};
        _cmsg cmsg;
        if (CONNECT_REQ(&cmsg, m_appl, m_number++, 1, 2, called, nullptr, nullptr, nullptr, 0, 1, 0, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr) != 0)
            return "CONNECT_REQ was refused";
        std::uint32_t plci = 0;
        for (int i = 0; i < 8 && m_ncci == 0; ++i) {
            if (!Next(cmsg))
                return "the call did not come up";
            _cmsg reply;
            if (cmsg.Command == CAPI_CONNECT && cmsg.Subcommand == CAPI_CONF) {
                if (cmsg.Info != 0)
                    return "CONNECT_CONF refused the call";
                plci = cmsg.adr.adrPLCI;
            } else if (cmsg.Command == CAPI_CONNECT_ACTIVE && cmsg.Subcommand == CAPI_IND) {
                CONNECT_ACTIVE_RESP(&reply, m_appl, cmsg.Messagenumber, cmsg.adr.adrPLCI);
                CONNECT_B3_REQ(&reply, m_appl, m_number++, plci, nullptr);
            } else if (cmsg.Command == CAPI_CONNECT_B3_ACTIVE && cmsg.Subcommand == CAPI_IND) {
                m_ncci = cmsg.adr.adrNCCI;
                CONNECT_B3_ACTIVE_RESP(&reply, m_appl, cmsg.Messagenumber, m_ncci);
            }
        }
        return m_ncci != 0 ? "" : "the B3 connection did not come up";
    }

    // One block out, its confirmation and its echo back (checked), the response.
    bool RoundTrip(std::string& block)
    {
        _cmsg cmsg;
        const _cword handle = m_handle++;
        if (DATA_B3_REQ(&cmsg, m_appl, m_number++, m_ncci, block.data(), static_cast<_cword>(block.size()), handle,
                        0) != 0)
            return false;
        bool confirmed = false;
        bool echoed = false;
        while (!confirmed || !echoed) {
            if (!Next(cmsg) || cmsg.Command != CAPI_DATA_B3)
                return false;
            if (cmsg.Subcommand == CAPI_CONF) {
                if (cmsg.Info != 0 || cmsg.DataHandle != handle || cmsg.adr.adrNCCI != m_ncci)
                    return false;
                confirmed = true;
            } else {
                if (cmsg.DataLength != block.size() || std::memcmp(cmsg.Data, block.data(), block.size()) != 0)
                    return false;
                echoed = true;
                _cmsg resp;
                if (DATA_B3_RESP(&resp, m_appl, cmsg.Messagenumber, cmsg.adr.adrNCCI, cmsg.DataHandle) != 0)
                    return false;
            }
        }
        return true;
    }

private:
    // The descriptor also wakes for the driver's messages that the backend
    // swallows (the confirmations of what it added), which leave nothing to get.
    bool Next(_cmsg& cmsg)
    {
        for (int wakes = 0; wakes < 16; ++wakes) {
            const unsigned got = capi_get_cmsg(&cmsg, m_appl);
            if (got != CapiReceiveQueueEmpty)
                return got == 0;
            timeval patience{5, 0};
            if (capi20_waitformessage(m_appl, &patience) != 0)
                return false;
        }
        return false;
    }

    unsigned m_appl = 0;
    _cword m_number = 1;
    _cword m_handle = 1;
    std::uint32_t m_ncci = 0;
};

void Capi20DataB3RoundTrip(benchmark::State& state)
{
    if (!g_whyNoModule.empty()) {
        state.SkipWithError(g_whyNoModule.c_str());
        return;
    }
    // libcapi20's own settings: this backend, and none of its debug lines.
    std::ofstream(std::string(std::getenv("HOME")) + "/.capi20rc") << "REMOTE vemtix - 0\nTRACELEVEL 0\n";
    RunningVemtix vemtix;
    vemtix_capi_app* app = nullptr;
    if (!vemtix.Ready() || vemtix_capi_register(1024, 2, 7, kBlock, &app) != VEMTIX_CAPI_OK) {
        state.SkipWithError("vemtix with ta-sim did not start");
        return;
    }
    std::string block = PatternBlock(kBlock);
    EchoCall direct(app);
    std::string why = direct.Connect();
    std::string whyCapi20;
    {
        Capi20EchoCall capi20;
        whyCapi20 = capi20.Connect();
        if (why.empty() && !whyCapi20.empty())
            why = "through libcapi20: " + whyCapi20;
        if (why.empty() && (!direct.RoundTrip(block) || !capi20.RoundTrip(block)))
            why = "the first block did not come back";
        // Each block differs from the one before at both ends, so that stale data fails.
        unsigned char count = 0;
        const auto next = [&]() -> std::string& {
            block.front() = block.back() = static_cast<char>(++count);
            return block;
        };
        std::vector<double> throughCapi20, throughClient;
        const std::vector<std::function<void()>> rounds{
            [&] { throughCapi20.push_back(TimedRound([&] { return capi20.RoundTrip(next()); }, why)); },
            [&] { throughClient.push_back(TimedRound([&] { return direct.RoundTrip(next()); }, why)); },
        };
        AlternateRounds(state, rounds, why);
        state.counters["capi20_us"] = Median(throughCapi20);
        state.counters["client_us"] = Median(throughClient);
    }
    vemtix_capi_release(app);
    if (!why.empty())
        state.SkipWithError(why.c_str());
}

} // namespace

BENCHMARK(Capi20DataB3RoundTrip)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

const BenchGoal kGoals[] = {
    {"CAPI 2.0: a DATA_B3 round trip of 2048 bytes through libcapi20, the backend, vemtix and ta-sim's echo number "
     "(median)",
     {"Capi20DataB3RoundTrip", "capi20_us"}, "us", GoalBound::AtMostTimesBaseline, 1.1,
     "the same trip through libvemtix-capi", {"Capi20DataB3RoundTrip", "client_us"}},
};

int main(int argc, char** argv)
{
    if (PrintGoalsIfAsked(argc, argv, kGoals))
        return 0;
    g_whyNoModule = EnterModuleNamespace(argv);
    return RunBenchmarks(argc, argv, kGoals);
}
