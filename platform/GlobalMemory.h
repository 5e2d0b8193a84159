#pragma once

// Global memory blocks named by 16-bit handles. Blocks never move, so an address
// from GlobalLock stays good until the block is freed; a lock count is kept so that
// a locked block is not freed under its user.
#include "platform/Types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_SHARE = 0x2000;

// 0 when `bytes` is 0, too large, or no handle is free.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// The block's address and one more lock; null for a handle that names no block.
void* GlobalLock(HGLOBAL handle);
// One lock less. TRUE while the block is still locked, FALSE once it is not (or
// for a handle that names no block).
BOOL GlobalUnlock(HGLOBAL handle);
// 0 when freed; the handle itself when it names no block or the block is locked.
HGLOBAL GlobalFree(HGLOBAL handle);
// The size asked for at allocation; 0 for a handle that names no block.
DWORD GlobalSize(HGLOBAL handle);
// The handle of the block that holds `address` (anywhere inside it); 0 if none.
HGLOBAL GlobalHandle(const void* address);
