#pragma once

// Fixed-width types of the 16-bit API that the platform layer stands in for.
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;   // 16 bits, as on the original platform
using BOOL = std::int16_t;
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using HWND = std::uint16_t;
using HGLOBAL = std::uint16_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr WORD LOWORD(DWORD value) { return static_cast<WORD>(value & 0xFFFFu); }
constexpr WORD HIWORD(DWORD value) { return static_cast<WORD>((value >> 16) & 0xFFFFu); }
