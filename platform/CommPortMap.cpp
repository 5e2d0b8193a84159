// Which device each port name opens. The map is the user's alone: it is set by the
// program's own options and its own profile file, never from text that a driver,
// the adapter or a document supplies, so none of those can make the program open
// an arbitrary file.
#include "platform/Comm.h"
#include "platform/CommPort.h"
#include "platform/DebugOutput.h"
#include "platform/ProfileFile.h"

#include <array>
#include <string>

namespace {

constexpr int kPortCount = 9;
// COM1 to COM4: the ports of the line's port index and of the settings file.
constexpr int kOptionPorts = 4;

std::array<std::string, kPortCount + 1> g_devices = {
    "", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "", "", "", "", ""};

// Only absolute paths: a relative one would depend on the working directory.
bool isDevicePath(std::string_view path)
{
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

} // namespace

int CommPortNumber(std::string_view name)
{
    if (name.size() != 4)
        return 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if ((name[i] | 0x20) != "com"[i])
            return 0;
    }
    return name[3] >= '1' && name[3] <= '9' ? name[3] - '0' : 0;
}

void SetCommPortDevice(int portNumber, const std::string& devicePath)
{
    if (portNumber >= 1 && portNumber <= kPortCount)
        g_devices[portNumber] = devicePath;
}

std::string CommPortDevice(int portNumber)
{
    return portNumber >= 1 && portNumber <= kPortCount ? g_devices[portNumber] : std::string();
}

void LoadCommPortMap()
{
    for (int port = 1; port <= kPortCount; ++port) {
        const std::string key = "COM" + std::to_string(port);
        char device[4096] = {};
        if (GetPrivateProfileString("ports", key.c_str(), "", device, sizeof device, "win.ini") <= 0)
            continue;
        if (isDevicePath(device))
            SetCommPortDevice(port, device);
        else
            OutputDebugString(("LoadCommPortMap: " + key + ": not an absolute path, ignored\n").c_str());
    }
}

bool SetCommPortFromOption(const std::string& option)
{
    const std::size_t equals = option.find('=');
    if (equals == std::string::npos)
        return false;
    const int port = CommPortNumber(std::string_view(option).substr(0, equals));
    const std::string device = option.substr(equals + 1);
    if (port == 0 || !isDevicePath(device))
        return false;
    SetCommPortDevice(port, device);
    return true;
}

std::string TakeCommPortOption(const std::string& option)
{
    const std::string name = option.substr(0, option.find('='));
    const int port = CommPortNumber(name);
    if (port < 1 || port > kOptionPorts)
        return "--port names COM1 to COM4, not \"" + name + "\"";
    if (!SetCommPortFromOption(option))
        return "--port wants COMn=DEVICE with an absolute device path, not \"" + option + "\"";
    return {};
}
