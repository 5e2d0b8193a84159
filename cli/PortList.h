#pragma once

// What vemtix-msn ports tells of each COM name: the device it opens, the stable
// /dev/serial/by-id/ name that points at it, whether it is there, whether this
// user may open it, and who holds it. Found without opening any serial device: an
// open can raise a real port's DTR, and a held port is not ours to touch.
#include "cli/PortHolder.h"

#include <string>
#include <vector>

struct PortStatus {
    std::string name;   // "COM1"
    std::string device; // empty: the name opens nothing
    std::string byId;   // the by-id name pointing at the device, empty when none
    bool exists = false;
    bool mayOpen = false;
    std::string refusal; // why not, when it may not be opened
    PortHolder holder;
    // Marked for one program's use (TIOCEXCL) by a program that holds no lock, which
    // refuses every open all the same. Looked at on pseudo-terminals only: opening
    // one raises no modem lines.
    bool marked = false;
};

// COM1 to COM4, and those of COM5 to COM9 that the port map names, with the devices
// that the map says.
std::vector<PortStatus> ReadPortStatuses(const std::string& byIdDirectory = "/dev/serial/by-id");
// What lets a user open a device that the group `groupId` may open: membership of
// that group, named; nothing when it is root's, whose membership would not help.
std::string AccessHint(unsigned groupId);
// "COM2: /dev/ttyUSB0 (/dev/serial/by-id/usb-...), present, may be opened, free"
std::string PortStatusLine(const PortStatus& status);
