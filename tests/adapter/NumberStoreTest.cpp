#include "adapter/NumberStore.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(NumberStore, RoundTripThroughItsFile)
{
    TempDir dir;
    const std::string path = dir.File("state");
    NumberStore first(path);
    ASSERT_TRUE(first.Set(0, "0301234"));
    ASSERT_TRUE(first.Set(9, std::string(40, '9')));
    ASSERT_TRUE(first.Set(0, "0305678"));
    EXPECT_EQ(ReadFileText(path), "0=0305678\n1=\n2=\n3=\n4=\n5=\n6=\n7=\n8=\n9=" + std::string(40, '9') + "\n");
    // The file is replaced through a temporary one that must not be left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

    NumberStore second(path);
    std::string error;
    ASSERT_TRUE(second.Load(error));
    for (int i = 0; i < NumberStore::kCount; ++i)
        EXPECT_EQ(second.Get(i), first.Get(i)) << i;
}

TEST(NumberStore, GarbageFileKeepsOnlyItsGoodLines)
{
    TempDir dir;
    std::string junk;
    for (int c = 0; c < 256; ++c)
        junk += static_cast<char>(c);
    WriteFileText(dir.File("state"), junk + "\n3=123\r\nx=1\n12=3\n=5\n5\n4=" + std::string(41, '4')
                                         + "\n6=a\x01" "b\n7=old\n7=new\n" + junk);
    NumberStore store(dir.File("state"));
    std::string error;
    ASSERT_TRUE(store.Load(error));
    EXPECT_EQ(store.Get(3), "123");
    EXPECT_EQ(store.Get(7), "new");
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9})
        EXPECT_EQ(store.Get(i), "") << i;
}

TEST(NumberStore, MissingFileMeansEmptyNumbers)
{
    TempDir dir;
    NumberStore store(dir.File("state"));
    std::string error;
    EXPECT_TRUE(store.Load(error));
    EXPECT_EQ(store.Get(0), "");
}

TEST(NumberStore, UnreadableFileIsAnError)
{
    TempDir dir;
    NumberStore store(dir.Path());
    std::string error;
    EXPECT_FALSE(store.Load(error));
    EXPECT_NE(error, "");
}

TEST(NumberStore, RefusedNumbersLeaveTheOldOne)
{
    TempDir dir;
    NumberStore memory;
    ASSERT_TRUE(memory.Set(2, "1"));
    EXPECT_FALSE(memory.Set(2, std::string(41, '1')));
    EXPECT_FALSE(memory.Set(2, "1\n2"));
    EXPECT_FALSE(memory.Set(10, "1"));
    EXPECT_EQ(memory.Get(2), "1");

    NumberStore unwritable(dir.File("missing/state"));
    EXPECT_FALSE(unwritable.Set(2, "1"));
    EXPECT_EQ(unwritable.Get(2), "");
}

} // namespace
