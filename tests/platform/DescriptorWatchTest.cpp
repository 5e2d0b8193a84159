#include "platform/DescriptorWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A connected pair of sockets, closed when it goes.
struct SocketPair {
    SocketPair() { socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds); }
    ~SocketPair()
    {
        close(fds[0]);
        close(fds[1]);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    int fds[2] = {-1, -1};
};

// Turns of the loop until `done`, for at most a second.
bool serveUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Turns of the loop for a while, for what must not happen.
void serveFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

qsizetype loopNotifiers()
{
    return QCoreApplication::instance()->findChildren<QSocketNotifier*>().size();
}

// The descriptors that some epoll set of this process watches, from the sets'
// entries in /proc.
std::set<int> watchedByEpoll()
{
    std::set<int> watched;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:[eventpoll]")
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("tfd:", 0) == 0)
                watched.insert(std::atoi(line.c_str() + 4));
    }
    return watched;
}

} // namespace

// The loop polls one descriptor for all of them: a turn costs the same however many
// clients are connected.
TEST(DescriptorWatch, ManyWatchesAddNoMoreThanOneNotifierToTheLoop)
{
    const auto before = loopNotifiers();
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::vector<std::unique_ptr<DescriptorWatch>> watches;
    int fired = 0;
    for (int i = 0; i < 64; ++i) {
        pairs.push_back(std::make_unique<SocketPair>());
        watches.push_back(std::make_unique<DescriptorWatch>(pairs.back()->fds[0], DescriptorWatch::Kind::Read,
                                                            [&fired] { ++fired; }));
    }
    EXPECT_LE(loopNotifiers(), before + 1);
    const std::set<int> watched = watchedByEpoll();
    for (const auto& pair : pairs)
        EXPECT_EQ(watched.count(pair->fds[0]), 1u) << "descriptor " << pair->fds[0];

    // Only the one that has input fires, and it keeps firing while the input waits.
    ASSERT_EQ(write(pairs[40]->fds[1], "x", 1), 1);
    ASSERT_TRUE(serveUntil([&] { return fired >= 2; }));
    char byte;
    ASSERT_EQ(read(pairs[40]->fds[0], &byte, 1), 1);
    watches[40].reset();
    const int seen = fired;
    serveFor(50);
    EXPECT_EQ(fired, seen);
}

TEST(DescriptorWatch, ReadAndWriteWatchesOfOneDescriptorFireEachForItsOwnAndNotWhenDisabled)
{
    SocketPair pair;
    int reads = 0;
    int writes = 0;
    DescriptorWatch readable(pair.fds[0], DescriptorWatch::Kind::Read, [&reads] { ++reads; });
    DescriptorWatch writable(pair.fds[0], DescriptorWatch::Kind::Write, [&writes] { ++writes; });
    ASSERT_TRUE(serveUntil([&] { return writes > 0; }));
    EXPECT_EQ(reads, 0);

    writable.SetEnabled(false);
    EXPECT_FALSE(writable.IsEnabled());
    ASSERT_EQ(write(pair.fds[1], "x", 1), 1);
    const int written = writes;
    ASSERT_TRUE(serveUntil([&] { return reads > 0; }));
    EXPECT_EQ(writes, written);

    readable.SetEnabled(false);
    const int seen = reads;
    serveFor(50);
    EXPECT_EQ(reads, seen);
    readable.SetEnabled(true);
    EXPECT_TRUE(serveUntil([&] { return reads > seen; }));
}

// A hang-up of the peer is told to the read watch, as a closed connection is read.
TEST(DescriptorWatch, TheReadWatchHearsTheHangUpOfThePeer)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    bool heard = false;
    DescriptorWatch readable(fds[0], DescriptorWatch::Kind::Read, [&heard] { heard = true; });
    close(fds[1]);
    EXPECT_TRUE(serveUntil([&] { return heard; }));
    close(fds[0]);
}

// Both descriptors ready in one turn: the first callback ends its own watch and the
// other's, which then does not fire.
TEST(DescriptorWatch, ACallbackMayEndItsOwnWatchAndAnother)
{
    SocketPair first;
    SocketPair second;
    std::unique_ptr<DescriptorWatch> a;
    std::unique_ptr<DescriptorWatch> b;
    int fired = 0;
    const auto endBoth = [&] {
        ++fired;
        a.reset();
        b.reset();
    };
    a = std::make_unique<DescriptorWatch>(first.fds[0], DescriptorWatch::Kind::Read, endBoth);
    b = std::make_unique<DescriptorWatch>(second.fds[0], DescriptorWatch::Kind::Read, endBoth);
    ASSERT_EQ(write(first.fds[1], "x", 1), 1);
    ASSERT_EQ(write(second.fds[1], "x", 1), 1);
    ASSERT_TRUE(serveUntil([&] { return fired > 0; }));
    serveFor(50);
    EXPECT_EQ(fired, 1);
}

// A descriptor with no watch on is out of the epoll set, so that its hang-up
// cannot keep the loop busy; on again, it is back and heard.
TEST(DescriptorWatch, ADescriptorWithNoWatchOnLeavesTheSetAndComesBack)
{
    SocketPair pair;
    int heard = 0;
    DescriptorWatch readable(pair.fds[0], DescriptorWatch::Kind::Read, [&] {
        char byte = 0;
        recv(pair.fds[0], &byte, 1, 0);
        ++heard;
    });
    EXPECT_EQ(watchedByEpoll().count(pair.fds[0]), 1u);
    readable.SetEnabled(false);
    EXPECT_EQ(watchedByEpoll().count(pair.fds[0]), 0u);
    readable.SetEnabled(true);
    EXPECT_EQ(watchedByEpoll().count(pair.fds[0]), 1u);
    ASSERT_EQ(write(pair.fds[1], "x", 1), 1);
    EXPECT_TRUE(serveUntil([&] { return heard == 1; }));
}

// A disabled watch hears nothing, not even what epoll tells whatever it was asked:
// the hang-up of the peer, or readiness that came in the same turn as the callback
// that disabled it.
TEST(DescriptorWatch, ADisabledWatchHearsNeitherAHangUpNorTheRestOfItsTurn)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    bool heard = false;
    DescriptorWatch readable(fds[0], DescriptorWatch::Kind::Read, [&heard] { heard = true; });
    readable.SetEnabled(false);
    close(fds[1]);
    serveFor(50);
    EXPECT_FALSE(heard);
    close(fds[0]);

    // Each disables the other, so whichever epoll names first, the other stays quiet.
    SocketPair first;
    SocketPair second;
    bool aFired = false;
    bool bFired = false;
    std::unique_ptr<DescriptorWatch> a;
    std::unique_ptr<DescriptorWatch> b;
    a = std::make_unique<DescriptorWatch>(first.fds[0], DescriptorWatch::Kind::Read, [&] {
        aFired = true;
        b->SetEnabled(false);
    });
    b = std::make_unique<DescriptorWatch>(second.fds[0], DescriptorWatch::Kind::Read, [&] {
        bFired = true;
        a->SetEnabled(false);
    });
    ASSERT_EQ(write(first.fds[1], "x", 1), 1);
    ASSERT_EQ(write(second.fds[1], "x", 1), 1);
    ASSERT_TRUE(serveUntil([&] { return aFired || bFired; }));
    serveFor(50);
    EXPECT_NE(aFired, bFired);
}
