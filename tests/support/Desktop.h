#pragma once

// A desktop for tests of the built programs' windows: an X server (Xvfb) on the
// first free display with a window manager on it (openbox unless told otherwise;
// xfwm4 gets a D-Bus session of its own), and the X tools that look at windows and
// type into them (xprop, xdotool). Everything it starts ends with it.
#include "tests/support/ChildProcess.h"

#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A child that is ended (SIGTERM, then SIGKILL when it lingers) when the object goes.
class OwnedChild {
public:
    OwnedChild() = default;
    explicit OwnedChild(pid_t pid) : m_pid(pid) {}
    ~OwnedChild() { Stop(); }
    OwnedChild(const OwnedChild&) = delete;
    OwnedChild& operator=(OwnedChild&& other) noexcept;

    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0; }
    // Ends it; its exit code, or -1.
    int Stop();
    // Waits for it to end by itself, killing it when it overstays; its exit code or -1.
    int Reap(int patienceMs);

private:
    pid_t m_pid = -1;
};

enum class WindowManager { Openbox, Metacity, Xfwm4 };

// Its program's name: "openbox", "metacity", "xfwm4".
const char* WindowManagerName(WindowManager manager);

class Desktop {
public:
    // Waits this long for a window, a server or a manager: a loaded machine is slow.
    static constexpr int kPatienceMs = 20000;

    // A window manager has been seen, rarely and on a loaded machine, never to take
    // a fresh screen; another server and manager are tried then, up to `attempts` in
    // all.
    static std::unique_ptr<Desktop> Start(WindowManager manager = WindowManager::Openbox, int attempts = 3);

    explicit Desktop(WindowManager manager = WindowManager::Openbox);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool Started() const { return !m_name.empty(); }
    bool Managed() const { return m_managed; }
    // What the window manager said on standard error.
    std::string ManagerLog() const;
    // The name that the running window manager gives itself (_NET_WM_NAME of its
    // _NET_SUPPORTING_WM_CHECK window); "" when none is known.
    std::string ManagerName() const;
    // "DISPLAY=:N", for the programs started on it.
    std::vector<std::string> Environment() const { return {"DISPLAY=" + m_name}; }
    ChildRun Run(const std::string& program, const std::vector<std::string>& args) const;
    int DevNull();

    // The id of the first mapped window whose title is `title` exactly; "" if none.
    std::string FindWindow(const std::string& title) const;
    // Waits for that window; "" when it did not come within the patience.
    std::string WaitForWindow(const std::string& title) const;
    // Waits until no window has that title; false when one stays.
    bool WaitForNoWindow(const std::string& title) const;
    // What xprop tells of one property of a window.
    std::string Property(const std::string& window, const std::string& name) const;
    // Width and height of a window's inside, in pixels; {0, 0} when unknown.
    std::pair<int, int> Size(const std::string& window) const;
    // Makes `window` the active one and types the keys (xdotool's names, such as
    // "ctrl+l" or "Tab") into it, one after the other.
    bool Type(const std::string& window, const std::vector<std::string>& keys) const;
    // Moves `window` to x, y of the screen, as a drag by its title bar does.
    bool Move(const std::string& window, int x, int y) const;
    // Asks the window manager to close `window` (_NET_CLOSE_WINDOW), as its close
    // button and its close key do; a manager that does not offer the close ignores it.
    bool Close(const std::string& window) const;
    // Makes `window` the active one and types `text` into it.
    bool TypeText(const std::string& window, const std::string& text) const;

private:
    void startManager(WindowManager manager);

    OwnedChild m_bus;
    std::string m_busAddress;
    OwnedChild m_server;
    OwnedChild m_manager;
    std::string m_name;
    bool m_managed = false;
    int m_devNull = -1;
    std::FILE* m_managerLog = nullptr;
};
