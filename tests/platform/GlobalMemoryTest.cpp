/*
 * Exercises the global memory calls the way a caller chains them: allocate a handle, lock it for
 * an address, unlock, free. The tests draw on one process-wide supply of handles, so each frees
 * what it took. The last test depends on that, as it expects to be given 0xFFFF handles before the
 * supply runs out.
 */
#include "platform/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// The largest size that is granted; one byte more, 16777217, is refused.
constexpr DWORD kLargest = 16u * 1024u * 1024u;

} // namespace

TEST(GlobalMemory, HandlesThatNameNoBlockAreHarmless)
{
    const HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_NE(freed, 0);
    ASSERT_EQ(GlobalFree(freed), 0);

    struct Row {
        const char* what;
        HGLOBAL handle;
    };
    for (const Row& row : {Row{"zero", 0}, Row{"top of the range", 0xFFFF}, Row{"freed", freed}}) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(GlobalLock(row.handle), nullptr);
        EXPECT_EQ(GlobalUnlock(row.handle), FALSE);
        // GlobalFree returns 0 on success and the handle itself on failure, so in the zero row the
        // two results look alike.
        EXPECT_EQ(GlobalFree(row.handle), row.handle);
        EXPECT_EQ(GlobalSize(row.handle), 0u);
    }
}

TEST(GlobalMemory, RefusesSizesItCannotGive)
{
    for (const DWORD bytes : {DWORD{0}, kLargest + 1, DWORD{0xFFFFFFFFu}}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes), 0);
    }
}

TEST(GlobalMemory, ABlockHoldsTheSizeAskedForAndIsFoundFromAnyAddressInIt)
{
    for (const DWORD bytes : {DWORD{1}, DWORD{100}, kLargest}) {
        SCOPED_TRACE(bytes);
        const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes);
        ASSERT_NE(handle, 0);
        EXPECT_EQ(GlobalSize(handle), bytes);

        auto* data = static_cast<unsigned char*>(GlobalLock(handle));
        ASSERT_NE(data, nullptr);
        // For 100 bytes this writes index 99, the last one inside; the address data + 100 must no
        // longer lead to the handle. With one byte the three inner addresses are the same.
        data[bytes - 1] = 0x5A;
        EXPECT_EQ(GlobalHandle(data), handle);
        EXPECT_EQ(GlobalHandle(data + bytes / 2), handle);
        EXPECT_EQ(GlobalHandle(data + bytes - 1), handle);
        EXPECT_NE(GlobalHandle(data + bytes), handle);

        EXPECT_EQ(GlobalUnlock(handle), FALSE);
        EXPECT_EQ(GlobalFree(handle), 0);
        EXPECT_EQ(GlobalHandle(data), 0);
    }
}

TEST(GlobalMemory, GlobalHandleOfAnAddressOutsideEveryBlockIsZero)
{
    const HGLOBAL handle = GlobalAlloc(GMEM_FIXED, 32);
    int local = 0;
    EXPECT_EQ(GlobalHandle(&local), 0);
    EXPECT_EQ(GlobalHandle(nullptr), 0);
    GlobalFree(handle);
}

TEST(GlobalMemory, ZeroInitGivesZerosEvenWhereAnEarlierBlockWrote)
{
    constexpr DWORD bytes = 4096;
    // The second round may get the memory that the first filled with 0xAA, so leftovers would
    // show.
    for (int round = 0; round < 2; ++round) {
        const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        auto* data = static_cast<unsigned char*>(GlobalLock(handle));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(data, data + bytes), std::vector<unsigned char>(bytes, 0));
        std::memset(data, 0xAA, bytes);
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
}

TEST(GlobalMemory, ALockedBlockIsNotFreedUnderItsUser)
{
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 8);
    void* first = GlobalLock(handle);
    EXPECT_EQ(GlobalLock(handle), first);

    // Two locks are held here: the first unlock leaves one and returns TRUE, the second leaves
    // none and returns FALSE. Free is refused in between.
    EXPECT_EQ(GlobalUnlock(handle), TRUE);
    EXPECT_EQ(GlobalFree(handle), handle);
    EXPECT_EQ(GlobalSize(handle), 8u);
    EXPECT_EQ(GlobalUnlock(handle), FALSE);
    // More unlocks than locks do not leave the count below zero.
    EXPECT_EQ(GlobalUnlock(handle), FALSE);
    // Had the extra unlock taken the count to -1, this lock would bring it to 0 and the free below
    // would succeed.
    GlobalLock(handle);
    EXPECT_EQ(GlobalFree(handle), handle);
    EXPECT_EQ(GlobalUnlock(handle), FALSE);

    EXPECT_EQ(GlobalFree(handle), 0);
    EXPECT_EQ(GlobalLock(handle), nullptr);
}

TEST(GlobalMemory, AFreedHandleIsNotGivenOutAgainAtOnce)
{
    const HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalFree(first);
    const HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
    // A stale handle must not reach the next block by chance.
    EXPECT_NE(second, first);
    EXPECT_EQ(GlobalSize(first), 0u);
    GlobalFree(second);
}

TEST(GlobalMemory, EveryNonZeroHandleCanBeInUseAtOnce)
{
    std::vector<HGLOBAL> handles;
    // The loop ends at the first 0, which means that no handle is left.
    for (HGLOBAL handle; (handle = GlobalAlloc(GMEM_MOVEABLE, 1)) != 0;)
        handles.push_back(handle);
    EXPECT_EQ(handles.size(), 0xFFFFu);
    EXPECT_EQ(std::set<HGLOBAL>(handles.begin(), handles.end()).size(), handles.size());

    // The only free handle is found again, wherever the turn stands.
    const HGLOBAL freed = handles[handles.size() / 2];
    GlobalFree(freed);
    // As the same handle comes back, the list still names each live block and the loop below frees
    // them all.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), freed);

    for (const HGLOBAL handle : handles)
        EXPECT_EQ(GlobalFree(handle), 0);
}
