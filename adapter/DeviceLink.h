#pragma once

// A symbolic link to the adapter's device, so that a port map can name a fixed path.
// It replaces only a symbolic link already there, never a file or a directory, and on
// removal it removes the link only while it still points at this adapter's device.
#include <string>

class DeviceLink {
public:
    DeviceLink() = default;
    ~DeviceLink() { Remove(); }
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    bool Create(const std::string& linkPath, const std::string& target, std::string& error);
    void Remove();

private:
    std::string m_linkPath;
    std::string m_target;
};
