#include "adapter/Options.h"

#include "platform/VersionText.h"

#include <charconv>
#include <limits>

namespace {

constexpr unsigned kMaxByteDelayMs = 10000;
constexpr unsigned kMaxConfDelayMs = 60000;
constexpr unsigned kMaxIncomingAfterMs = 24 * 3600 * 1000;
// A caller's text is one B3 block.
constexpr std::size_t kMaxCallerText = 2048;

template <typename Number>
bool ParseNumber(const std::string& text, Number max, Number& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [last, fault] = std::from_chars(text.data(), end, value);
    return fault == std::errc() && last == end && value <= max;
}

// Walks the arguments; the value of an option comes from "--name=value" or the next one.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

    ParsedOptions Run()
    {
        for (m_index = 0; m_index < m_args.size() && m_result.error.empty(); ++m_index)
            One(m_args[m_index]);
        return m_result;
    }

private:
    void One(const std::string& arg)
    {
        m_name = arg;
        m_inlineValue.reset();
        if (const auto equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            m_name = arg.substr(0, equals);
            m_inlineValue = arg.substr(equals + 1);
        }
        Options& o = m_result.options;
        if (Flag("--help") || Flag("-h"))
            m_result.help = true;
        else if (Flag("--version"))
            m_result.version = true;
        else if (Flag("--echo-off"))
            o.echoOff = true;
        else if (Flag("--extra-line"))
            o.extraLine = true;
        else if (Flag("--lf-only"))
            o.lfOnly = true;
        else if (Flag("--long-table"))
            o.longTable = true;
        else if (Flag("--silent"))
            o.silent = true;
        else if (Flag("--noise"))
            o.noise = true;
        else if (Flag("--babble"))
            o.babble = true;
        else if (Flag("--drop-conf"))
            o.dropConf = true;
        else if (m_name == "--link")
            Text(o.linkPath);
        else if (m_name == "--state")
            Text(o.statePath);
        else if (m_name == "--transcript")
            Text(o.transcriptPath);
        else if (m_name == "--replay")
            Text(o.replayPath);
        else if (m_name == "--ident")
            Text(o.ident);
        else if (m_name == "--table") {
            std::string layout;
            std::string why;
            if (Text(layout) && !ParseTableLayout(layout, o.table, why))
                Fail(why);
        } else if (m_name == "--trailer") {
            std::string line;
            if (Text(line))
                o.trailers.push_back(line);
        } else if (m_name == "--error") {
            std::string command;
            if (Text(command))
                o.errorCommands.push_back(command);
        } else if (m_name == "--byte-delay")
            Number(o.byteDelayMs, kMaxByteDelayMs, "a number of milliseconds up to 10000");
        else if (m_name == "--conf-delay")
            Number(o.confDelayMs, kMaxConfDelayMs, "a number of milliseconds up to 60000");
        else if (m_name == "--hangup-after") {
            if (Number(o.hangupAfter, std::numeric_limits<unsigned>::max(), "a count of 1 or more")
                && o.hangupAfter == 0)
                Fail("--hangup-after needs a count of 1 or more");
        } else if (m_name == "--number") {
            std::string rule;
            std::string error;
            if (Text(rule) && !o.network.Set(rule, error))
                Fail(error);
        } else if (m_name == "--incoming") {
            std::string text;
            if (Text(text))
                Incoming(text);
        } else if (m_name == "--control")
            Text(o.controlPath);
        else if (m_name == "--network-log")
            Text(o.networkLogPath);
        else if (m_name == "--seed") {
            std::uint64_t seed = 0;
            if (Number(seed, std::numeric_limits<std::uint64_t>::max(), "a whole number"))
                o.seed = seed;
        } else
            Fail((arg.rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + m_name + "'");
    }

    bool Flag(const char* name)
    {
        if (m_name != name)
            return false;
        if (m_inlineValue)
            Fail("unexpected value after '" + std::string(name) + "'");
        return true;
    }

    bool Text(std::string& value)
    {
        if (m_inlineValue) {
            value = *m_inlineValue;
            return true;
        }
        if (m_index + 1 >= m_args.size()) {
            Fail("missing value after '" + m_name + "'");
            return false;
        }
        value = m_args[++m_index];
        return true;
    }

    template <typename Value>
    bool Number(Value& value, Value max, const char* what)
    {
        std::string text;
        if (!Text(text))
            return false;
        if (!ParseNumber(text, max, value)) {
            Fail(m_name + " needs " + what + ", not '" + text + "'");
            return false;
        }
        return true;
    }

    // FROM:TO:MS
    void Incoming(const std::string& text)
    {
        const auto first = text.find(':');
        const auto second = first == std::string::npos ? first : text.find(':', first + 1);
        ScheduledCall scheduled;
        std::string error;
        if (second == std::string::npos ||
            !ParseNumber(text.substr(second + 1), kMaxIncomingAfterMs, scheduled.afterMs)) {
            Fail("--incoming needs FROM:TO:MS (MS up to a day), not '" + text + "'");
            return;
        }
        if (!ParseIncomingCall(text.substr(0, first), text.substr(first + 1, second - first - 1), "", scheduled.call,
                               error)) {
            Fail("--incoming " + text + ": " + error);
            return;
        }
        m_result.options.incoming.push_back(scheduled);
    }

    void Fail(const std::string& message)
    {
        if (m_result.error.empty())
            m_result.error = message;
    }

    const std::vector<std::string>& m_args;
    std::size_t m_index = 0;
    std::string m_name;
    std::optional<std::string> m_inlineValue;
    ParsedOptions m_result;
};

} // namespace

bool ParseIncomingCall(const std::string& from, const std::string& to, const std::string& text, IncomingCall& call,
                       std::string& error)
{
    if (!SimulatedNetwork::IsNumber(from) || !SimulatedNetwork::IsNumber(to)) {
        error = "a caller and an MSN are numbers of 1 to 20 digits";
        return false;
    }
    if (text.size() > kMaxCallerText) {
        error = "the caller's text is longer than 2048 bytes";
        return false;
    }
    call = IncomingCall{from, to, text.empty() ? "hello from " + from : text};
    return true;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args)
{
    return Parser(args).Run();
}

std::string UsageText()
{
    return "Usage: ta-sim [options]\n"
           "Simulates an ISDN terminal adapter on a pseudo-terminal. The first line of\n"
           "output is the path of the device to open. The adapter answers AT commands;\n"
           "after ATCM2 it is in CAPI mode: it is the ISDN controller and the network\n"
           "behind it, takes CAPI 1.1 messages framed by their length field (B3 data\n"
           "after its message), and goes back to AT commands on ATCM0 or when the\n"
           "program that held the port closes it. See ta-sim(1).\n"
           "\n"
           "  --link PATH         make PATH a symbolic link to the device (removed on exit)\n"
           "  --state FILE        keep the ten subscriber numbers in FILE\n"
           "  --transcript FILE   write every byte received (\"< \") and sent (\"> \") to FILE\n"
           "  --replay FILE       answer each command with the bytes that the adapter of\n"
           "                      the serial transcript FILE sent after it (as vemtix\n"
           "                      --serial-log and vemtix-msn --verbose write it)\n"
           "  --ident TEXT        identification answered to ATI1\n"
           "                      (default \"ta-sim ISDN TA V1.0\")\n"
           "Layouts of the answers:\n"
           "  --extra-line        print one more information line before the table of\n"
           "                      numbers\n"
           "  --lf-only           end the answers' lines with LF alone, not CR LF\n"
           "  --long-table        list the ten numbers on one line of 24 columns each\n"
           "  --table KEY=VALUE   lay the table of numbers out otherwise (may be repeated):\n"
           "                      order=usual|reverse|shuffled, per-line=1..10 entries,\n"
           "                      gap=, indent= (between the entries, before each row),\n"
           "                      pad-before=, pad-after= (inside the parentheses): blanks\n"
           "                      and tabs, \\t for a tab; heading=TEXT in place of\n"
           "                      \"Subscriber numbers:\"; omit=N leaves entry N out of its\n"
           "                      row, drop=N leaves it out and closes the rows up\n"
           "  --trailer LINE      send LINE after every answer to a command, such as an\n"
           "                      extra OK or RING (may be repeated)\n"
           "Faults:\n"
           "  --echo-off          start with echo off\n"
           "  --silent            never send anything\n"
           "  --error CMD         answer ERROR to CMD (any case; may be repeated); a CMD\n"
           "                      that ends in * stands for every command beginning so\n"
           "  --byte-delay MS     wait MS milliseconds between the bytes sent (up to 10000)\n"
           "  --noise             send 1 to 8 random bytes after each answer to a command\n"
           "                      (never after a CAPI confirmation)\n"
           "  --babble            after the first answer, answer nothing more and send\n"
           "                      random bytes without end and without line ends (one\n"
           "                      per --byte-delay, if given)\n"
           "  --seed N            seed of the noise and the babble, for repeatable runs\n"
           "  --hangup-after N    hang up after the Nth command has been answered, then exit\n"
           "  --conf-delay MS     send each CAPI confirmation MS milliseconds (up to 60000)\n"
           "                      after its request; those still waiting at ATCM0 are\n"
           "                      dropped\n"
           "  --drop-conf         never send a CAPI confirmation (wins over --conf-delay)\n"
           "The network (CAPI mode):\n"
           "  --number N=KIND     the far end at number N: echo, busy, ring or\n"
           "                      reject[:CAUSE] (defaults: 100=echo 101=busy 102=ring\n"
           "                      103=reject:21; may be repeated)\n"
           "  --incoming FROM:TO:MS  call the adapter's MSN TO from FROM, MS milliseconds\n"
           "                      after the start (may be repeated)\n"
           "  --control FIFO      make FIFO, which takes lines \"call FROM TO [TEXT]\"\n"
           "  --network-log FILE  write what the far ends see to FILE, not standard error\n"
           "  -h, --help          show this text and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "Exit status: 0 after a stop signal or a hang-up, 1 when it could not start\n"
           "or serve, 2 for a bad command line.\n";
}

std::string VersionText(const char* version)
{
    return ProgramVersionText("ta-sim", version);
}
