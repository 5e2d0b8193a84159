#include "tests/support/Desktop.h"

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <unistd.h>

OwnedChild& OwnedChild::operator=(OwnedChild&& other) noexcept
{
    Stop();
    m_pid = other.m_pid;
    other.m_pid = -1;
    return *this;
}

int OwnedChild::Stop()
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGTERM);
    const int code = ReapChild(m_pid, 5000);
    m_pid = -1;
    return code;
}

int OwnedChild::Reap(int patienceMs)
{
    if (m_pid <= 0)
        return -1;
    const int code = ReapChild(m_pid, patienceMs);
    m_pid = -1;
    return code;
}

std::unique_ptr<Desktop> Desktop::Start(int attempts)
{
    std::unique_ptr<Desktop> desktop;
    for (int attempt = 0; attempt < attempts && !(desktop && desktop->Managed()); ++attempt) {
        desktop = std::make_unique<Desktop>();
        if (!desktop->Started())
            break;
    }
    return desktop;
}

Desktop::Desktop()
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    // -displayfd picks a free display and names it once the server takes clients.
    m_server = OwnedChild(SpawnChild(XVFB_PATH, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                                     ready[1], -1));
    close(ready[1]);
    std::string number = m_server.Running() ? ReadPipe(ready[0], "\n", kPatienceMs) : "";
    close(ready[0]);
    if (number.empty() || number.back() != '\n')
        return;
    number.pop_back();
    m_name = ":" + number;
    // Servers started at the same moment have been seen to name one display; a screen
    // that another test's manager holds already is not this one's, and another server
    // is tried.
    if (Property("-root", "_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos)
        return;
    m_managerLog = std::tmpfile();
    m_manager = OwnedChild(SpawnChild(OPENBOX_PATH, {"--sm-disable"}, DevNull(),
                                      m_managerLog ? fileno(m_managerLog) : -1, Environment()));
    // openbox names itself on the root window once it manages the screen.
    m_managed = WaitFor([this] { return Property("-root", "_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                        kPatienceMs);
}

Desktop::~Desktop()
{
    m_manager.Stop();
    m_server.Stop();
    if (m_devNull >= 0)
        close(m_devNull);
    if (m_managerLog)
        std::fclose(m_managerLog);
}

std::string Desktop::ManagerLog() const
{
    std::string text;
    if (!m_managerLog)
        return text;
    std::rewind(m_managerLog);
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, m_managerLog))
        text.append(buffer, n);
    return text;
}

ChildRun Desktop::Run(const std::string& program, const std::vector<std::string>& args) const
{
    return RunChild(program, args, Environment());
}

int Desktop::DevNull()
{
    if (m_devNull < 0)
        m_devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return m_devNull;
}

std::string Desktop::FindWindow(const std::string& title) const
{
    // xdotool takes a regular expression; the title is matched as it is.
    const std::string pattern = "^" + std::regex_replace(title, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "$";
    const ChildRun found = Run(XDOTOOL_PATH, {"search", "--onlyvisible", "--name", pattern});
    if (found.exitCode != 0 || found.out.empty())
        return "";
    return found.out.substr(0, found.out.find('\n'));
}

std::string Desktop::WaitForWindow(const std::string& title) const
{
    std::string window;
    WaitFor([&] { return !(window = FindWindow(title)).empty(); }, kPatienceMs);
    return window;
}

bool Desktop::WaitForNoWindow(const std::string& title) const
{
    return WaitFor([&] { return FindWindow(title).empty(); }, kPatienceMs);
}

std::string Desktop::Property(const std::string& window, const std::string& name) const
{
    if (window == "-root")
        return Run(XPROP_PATH, {"-root", name}).out;
    return Run(XPROP_PATH, {"-id", window, name}).out;
}

std::pair<int, int> Desktop::Size(const std::string& window) const
{
    const std::string text = Run(XDOTOOL_PATH, {"getwindowgeometry", window}).out;
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(R"(Geometry: (\d+)x(\d+))")))
        return {0, 0};
    return {std::stoi(match[1]), std::stoi(match[2])};
}

bool Desktop::Type(const std::string& window, const std::vector<std::string>& keys) const
{
    // The keys go to the focus: the window is made active first, and the typing waits
    // until it is.
    if (Run(XDOTOOL_PATH, {"windowactivate", "--sync", window}).exitCode != 0)
        return false;
    for (const std::string& key : keys)
        if (Run(XDOTOOL_PATH, {"key", "--clearmodifiers", key}).exitCode != 0)
            return false;
    return true;
}

bool Desktop::Move(const std::string& window, int x, int y) const
{
    return Run(XDOTOOL_PATH, {"windowmove", "--sync", window, std::to_string(x), std::to_string(y)}).exitCode == 0;
}

bool Desktop::TypeText(const std::string& window, const std::string& text) const
{
    return Run(XDOTOOL_PATH, {"windowactivate", "--sync", window}).exitCode == 0 &&
           Run(XDOTOOL_PATH, {"type", "--clearmodifiers", text}).exitCode == 0;
}
