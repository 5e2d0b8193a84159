#include "platform/GlobalMemory.h"

#include <array>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>

namespace {

// The largest block given out; a larger request is taken for a bad size.
constexpr DWORD kMaxBlockBytes = 16u * 1024u * 1024u;
constexpr std::size_t kHandleCount = 0x10000;

struct Block {
    std::unique_ptr<unsigned char[]> data;
    DWORD bytes = 0;
    unsigned locks = 0;
};

// Handle n names slot n; 0 is never a handle.
std::array<Block, kHandleCount> g_blocks;
// Block start to handle, for GlobalHandle.
std::map<const unsigned char*, HGLOBAL> g_byAddress;
HGLOBAL g_lastHandle = 0;

Block* findBlock(HGLOBAL handle)
{
    Block& block = g_blocks[handle];
    return handle != 0 && block.data ? &block : nullptr;
}

// The next free handle after the last one given, so that a freed handle is not
// given out again at once and a stale copy of it names nothing.
HGLOBAL freeHandle()
{
    for (std::size_t tried = 1; tried <= kHandleCount; ++tried) {
        const auto candidate = static_cast<HGLOBAL>((g_lastHandle + tried) % kHandleCount);
        if (candidate != 0 && !g_blocks[candidate].data)
            return candidate;
    }
    return 0;
}

} // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, DWORD bytes)
{
    if (bytes == 0 || bytes > kMaxBlockBytes)
        return 0;
    const HGLOBAL handle = freeHandle();
    if (handle == 0)
        return 0;
    // Always zeroed, GMEM_ZEROINIT or not: no block shows what an earlier one held.
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[bytes]());
    if (!data)
        return 0;
    g_byAddress[data.get()] = handle;
    g_blocks[handle] = Block{std::move(data), bytes, 0};
    g_lastHandle = handle;
    return handle;
}

void* GlobalLock(HGLOBAL handle)
{
    Block* block = findBlock(handle);
    if (!block)
        return nullptr;
    ++block->locks;
    return block->data.get();
}

BOOL GlobalUnlock(HGLOBAL handle)
{
    Block* block = findBlock(handle);
    if (!block || block->locks == 0)
        return FALSE;
    --block->locks;
    return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    Block* block = findBlock(handle);
    if (!block || block->locks > 0)
        return handle;
    g_byAddress.erase(block->data.get());
    *block = Block{};
    return 0;
}

DWORD GlobalSize(HGLOBAL handle)
{
    const Block* block = findBlock(handle);
    return block ? block->bytes : 0;
}

HGLOBAL GlobalHandle(const void* address)
{
    const auto* byte = static_cast<const unsigned char*>(address);
    auto after = g_byAddress.upper_bound(byte);
    if (!address || after == g_byAddress.begin())
        return 0;
    // The last block that starts at or before the address holds it if it is long enough.
    const auto& [start, handle] = *std::prev(after);
    return std::less<>()(byte, start + g_blocks[handle].bytes) ? handle : 0;
}
