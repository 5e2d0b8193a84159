#include "platform/DescriptorWatch.h"

#include "platform/DebugOutput.h"
#include "platform/WindowPost.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/epoll.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// The watches of the process, by descriptor: epoll takes a descriptor once, with
// what both of its watches wait for. A notifier for each watch made every turn of
// the loop poll every client's socket, and a turn grew with the clients connected.
class WatchSet {
public:
    static WatchSet& Instance()
    {
        static WatchSet set;
        return set;
    }

    void Add(DescriptorWatch* watch)
    {
        Entry& entry = m_entries[watch->Descriptor()];
        const bool added = !entry.read && !entry.write;
        (watch->Watches() == DescriptorWatch::Kind::Read ? entry.read : entry.write) = watch;
        if (added)
            entry.serial = ++m_lastSerial;
        Update(watch->Descriptor(), entry);
    }

    void Remove(DescriptorWatch* watch)
    {
        const auto found = m_entries.find(watch->Descriptor());
        if (found == m_entries.end())
            return;
        Entry& entry = found->second;
        (watch->Watches() == DescriptorWatch::Kind::Read ? entry.read : entry.write) = nullptr;
        if (entry.read || entry.write) {
            Update(found->first, entry);
            return;
        }
        if (entry.inSet)
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, found->first, nullptr);
        m_entries.erase(found);
    }

    void Changed(DescriptorWatch* watch)
    {
        const auto found = m_entries.find(watch->Descriptor());
        if (found != m_entries.end())
            Update(found->first, found->second);
    }

private:
    struct Entry {
        DescriptorWatch* read = nullptr;
        DescriptorWatch* write = nullptr;
        // Tells this descriptor's events from those of one closed and reused since.
        std::uint32_t serial = 0;
        bool inSet = false;
    };

    WatchSet() : m_epoll(epoll_create1(EPOLL_CLOEXEC))
    {
        if (m_epoll < 0)
            OutputWarning(std::string("cannot watch the program's sockets: epoll_create1: ") + std::strerror(errno));
    }

    // The loop's one notifier, made with the first watch of each application object.
    void EnsureNotifier()
    {
        if (m_notifier || m_epoll < 0 || !QCoreApplication::instance())
            return;
        m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { Dispatch(); });
        QObject::connect(m_notifier, &QObject::destroyed, [this] { m_notifier = nullptr; });
    }

    // A descriptor whose watches are all disabled is out of the set: epoll would
    // report its hang-up or error anyway, and the loop would spin on it.
    void Update(int fd, Entry& entry)
    {
        EnsureNotifier();
        epoll_event event{};
        if (entry.read && entry.read->IsEnabled())
            event.events |= EPOLLIN;
        if (entry.write && entry.write->IsEnabled())
            event.events |= EPOLLOUT;
        if (event.events == 0) {
            if (entry.inSet)
                epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
            entry.inSet = false;
            return;
        }
        event.data.u64 = (static_cast<std::uint64_t>(entry.serial) << 32) | static_cast<std::uint32_t>(fd);
        entry.inSet = epoll_ctl(m_epoll, entry.inSet ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) == 0 || entry.inSet;
    }

    // As a notifier each did: a read watch fires on input, a hang-up or an error, a
    // write watch on room or an error. A callback may end any watch, its own too,
    // or make new ones, so each watch is looked up again before it fires.
    void Dispatch()
    {
        const LoopCallback turn;
        epoll_event events[64];
        const int count = epoll_wait(m_epoll, events, 64, 0);
        for (int at = 0; at < count; ++at) {
            const auto fd = static_cast<int>(events[at].data.u64 & 0xFFFFFFFFu);
            const auto serial = static_cast<std::uint32_t>(events[at].data.u64 >> 32);
            const std::uint32_t what = events[at].events;
            if (what & (EPOLLIN | EPOLLHUP | EPOLLERR))
                Fire(fd, serial, DescriptorWatch::Kind::Read);
            if (what & (EPOLLOUT | EPOLLERR))
                Fire(fd, serial, DescriptorWatch::Kind::Write);
        }
    }

    void Fire(int fd, std::uint32_t serial, DescriptorWatch::Kind kind)
    {
        const auto found = m_entries.find(fd);
        if (found == m_entries.end() || found->second.serial != serial)
            return;
        DescriptorWatch* watch = kind == DescriptorWatch::Kind::Read ? found->second.read : found->second.write;
        if (watch)
            watch->Fire();
    }

    int m_epoll;
    QSocketNotifier* m_notifier = nullptr;
    std::unordered_map<int, Entry> m_entries;
    std::uint32_t m_lastSerial = 0;
};

} // namespace

DescriptorWatch::DescriptorWatch(int fd, Kind kind, std::function<void()> onReady)
    : m_fd(fd), m_kind(kind), m_onReady(std::move(onReady))
{
    WatchSet::Instance().Add(this);
}

DescriptorWatch::~DescriptorWatch()
{
    WatchSet::Instance().Remove(this);
}

void DescriptorWatch::SetEnabled(bool enabled)
{
    if (enabled == m_bEnabled)
        return;
    m_bEnabled = enabled;
    WatchSet::Instance().Changed(this);
}

void DescriptorWatch::Fire()
{
    if (!m_bEnabled)
        return;
    // A copy: the watch, and the callback with it, may go while it runs.
    const std::function<void()> onReady = m_onReady;
    onReady();
}

bool RunOnNextLoopTurn(std::function<void()> work)
{
    return PostToLoop(std::move(work)) != FALSE;
}
