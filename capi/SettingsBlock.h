#pragma once

// The SettingsBlock: the driver's shared memory block with the live port settings.
// The driver owns it; the program locks it only for each access.
#include "platform/Types.h"

#include <cstring>
#include <string>

namespace SettingsBlock {

constexpr DWORD kPortIndexOffset = 0;  // 16 bits, little-endian: 0 to 3 for COM1 to COM4
constexpr DWORD kSpeedIndexOffset = 2; // 16 bits, little-endian: 0 to 4
constexpr DWORD kInitStringOffset = 4; // NUL-terminated
constexpr DWORD kInitStringMaxLength = 30;
// The bytes the program reads; a smaller block cannot hold the settings.
constexpr DWORD kMinimumSize = kInitStringOffset + kInitStringMaxLength + 1;
static_assert(kMinimumSize == 35);

inline WORD GetWord(const void* block, DWORD offset)
{
    const auto* bytes = static_cast<const BYTE*>(block) + offset;
    return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

inline void PutWord(void* block, DWORD offset, WORD value)
{
    auto* bytes = static_cast<BYTE*>(block) + offset;
    bytes[0] = static_cast<BYTE>(value & 0xFF);
    bytes[1] = static_cast<BYTE>(value >> 8);
}

// The initialisation string of a block of `size` bytes: up to its NUL, or up to the
// block's end when it has none there.
inline std::string GetInitString(const void* block, DWORD size)
{
    if (size <= kInitStringOffset)
        return {};
    const char* text = static_cast<const char*>(block) + kInitStringOffset;
    return std::string(text, strnlen(text, size - kInitStringOffset));
}

} // namespace SettingsBlock
