#pragma once

// An accelerator table as data: virtual key, modifiers, command id. These entries
// are the only keys a frame binds; each sends WM_COMMAND with its id to the frame.
#include "platform/Types.h"

#include <vector>

// Modifier flags.
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

// Virtual keys beyond letters and digits ('A'..'Z' and '0'..'9' are their own codes).
constexpr WORD VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F12

struct Accelerator {
    WORD key = 0;       // 'A'..'Z', '0'..'9', VK_F1..VK_F1+11
    BYTE modifiers = 0; // FSHIFT | FCONTROL | FALT
    UINT command = 0;
};

struct AcceleratorTable {
    std::vector<Accelerator> entries;
};
