#include "tests/support/Desktop.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <unistd.h>
#include <xcb/xcb.h>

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

const char* WindowManagerName(WindowManager manager)
{
    switch (manager) {
    case WindowManager::Metacity: return "metacity";
    case WindowManager::Xfwm4: return "xfwm4";
    case WindowManager::Openbox: break;
    }
    return "openbox";
}

std::unique_ptr<Desktop> Desktop::Start(WindowManager manager, int attempts)
{
    std::unique_ptr<Desktop> desktop;
    for (int attempt = 0; attempt < attempts && !(desktop && desktop->Managed()); ++attempt) {
        desktop = std::make_unique<Desktop>(manager);
        if (!desktop->Started())
            break;
    }
    return desktop;
}

Desktop::Desktop(WindowManager manager)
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
    startManager(manager);
    // A window manager names itself on the root window once it manages the screen.
    m_managed = WaitFor([this] { return Property("-root", "_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                        kPatienceMs);
}

void Desktop::startManager(WindowManager manager)
{
    std::vector<std::string> environment = Environment();
    // Settings are read from memory, not from a dconf database.
    environment.push_back("GSETTINGS_BACKEND=memory");
    if (manager == WindowManager::Xfwm4) {
        // xfwm4 takes its settings over D-Bus: a session bus of this desktop's own,
        // whose address the daemon writes once it listens.
        int address[2];
        if (pipe2(address, O_CLOEXEC) != 0)
            return;
        m_bus = OwnedChild(SpawnChild(DBUS_DAEMON_PATH, {"--session", "--nofork", "--print-address=1"}, address[1], -1));
        close(address[1]);
        m_busAddress = m_bus.Running() ? ReadPipe(address[0], "\n", kPatienceMs) : "";
        close(address[0]);
        if (m_busAddress.empty() || m_busAddress.back() != '\n')
            return;
        m_busAddress.pop_back();
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
    }
    std::vector<std::string> args;
    const char* program = OPENBOX_PATH;
    switch (manager) {
    case WindowManager::Openbox: args = {"--sm-disable"}; break;
    case WindowManager::Metacity: program = METACITY_PATH; args = {"--sm-disable", "--no-composite"}; break;
    case WindowManager::Xfwm4: program = XFWM4_PATH; args = {"--compositor=off"}; break;
    }
    m_managerLog = std::tmpfile();
    m_manager = OwnedChild(SpawnChild(program, args, DevNull(), m_managerLog ? fileno(m_managerLog) : -1, environment));
}

Desktop::~Desktop()
{
    m_manager.Stop();
    m_server.Stop();
    m_bus.Stop();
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

std::string Desktop::ManagerName() const
{
    std::smatch match;
    const std::string check = Property("-root", "_NET_SUPPORTING_WM_CHECK");
    if (!std::regex_search(check, match, std::regex(R"(window id # (0x[0-9a-fA-F]+))")))
        return "";
    const std::string name = Property(match[1], "_NET_WM_NAME");
    return std::regex_search(name, match, std::regex(R"re(= "(.*)")re")) ? match[1].str() : "";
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

bool Desktop::Close(const std::string& window) const
{
    xcb_connection_t* connection = xcb_connect(m_name.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const char* name = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    bool sent = false;
    if (atom) {
        // Source indication 2: a pager or the user, whom a window manager obeys.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(std::stoul(window));
        message.type = atom->atom;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = 2;
        // Checked, so that the server has taken the request before the connection
        // goes: a disconnect drops what the server has not read yet.
        const xcb_void_cookie_t cookie = xcb_send_event_checked(
            connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        sent = !error;
        std::free(error);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return sent;
}

bool Desktop::TypeText(const std::string& window, const std::string& text) const
{
    return Run(XDOTOOL_PATH, {"windowactivate", "--sync", window}).exitCode == 0 &&
           Run(XDOTOOL_PATH, {"type", "--clearmodifiers", text}).exitCode == 0;
}
