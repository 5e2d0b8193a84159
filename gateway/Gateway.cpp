#include "gateway/Gateway.h"

#include "capi/Capi.h"
#include "capi/HostApi.h"
#include "client/SocketPath.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"

#include <vemtix/capi-gateway.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

Gateway* g_pGateway = nullptr;

void NotifyGateway(uint16_t appId)
{
    if (g_pGateway)
        g_pGateway->OnNotifyApplication(appId);
}

void Warn(const std::string& text)
{
    OutputWarning("CAPI gateway: " + text);
}

std::string Reason()
{
    return std::strerror(errno);
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

Gateway::Gateway()
{
    g_pGateway = this;
    SetApplicationNotifier(&NotifyGateway);
}

Gateway::~Gateway()
{
    SetApplicationNotifier(nullptr);
    g_pGateway = nullptr;
    *m_alive = false;
    for (auto& entry : m_connections)
        entry.second.serving = false;
    while (!m_connections.empty())
        Drop(m_connections.begin()->first);
    m_listenWatch.reset();
    if (m_nListenFd >= 0) {
        close(m_nListenFd);
        // Only the socket this run made: another may have taken the name since.
        struct stat info {};
        if (lstat(m_strPath.c_str(), &info) == 0 && info.st_ino == m_nSocketInode && S_ISSOCK(info.st_mode))
            unlink(m_strPath.c_str());
    }
}

bool Gateway::Start()
{
    char folder[256];
    if (vemtix_capi_socket_folder(folder, sizeof folder) != 0) {
        Warn("no folder for the socket (the runtime folder's path is too long or the user has no name)");
        return false;
    }
    return StartIn(folder);
}

bool Gateway::StartIn(const std::string& folder)
{
    if (!PrepareFolder(folder))
        return false;
    m_strPath = folder + "/" + VEMTIX_CAPI_SOCKET_NAME;
    sockaddr_un address;
    if (!FillAddress(m_strPath, address)) {
        Warn("the socket path " + m_strPath + " is too long");
        return false;
    }
    if (!ClearStaleSocket())
        return false;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Warn("cannot make a socket: " + Reason());
        return false;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
        Warn("cannot listen at " + m_strPath + ": " + Reason());
        close(fd);
        return false;
    }
    struct stat info {};
    if (lstat(m_strPath.c_str(), &info) == 0)
        m_nSocketInode = info.st_ino;
    m_nListenFd = fd;
    m_listenWatch = std::make_unique<DescriptorWatch>(fd, DescriptorWatch::Kind::Read, [this] { OnListenReadable(); });
    return true;
}

// Each connection is a watch of the program's loop, which watches them all through
// one epoll set, so that a turn of the loop costs the same however many
// applications are idle. A connection watched for nothing has no watch: its
// hang-up would keep the loop busy while its packet is served.
void Gateway::Watch(Connection& connection, bool read, bool write)
{
    const int fd = connection.fd;
    if (read != (connection.readWatch != nullptr))
        connection.readWatch =
            read ? std::make_unique<DescriptorWatch>(fd, DescriptorWatch::Kind::Read, [this, fd] { OnReadReady(fd); })
                 : nullptr;
    if (write != (connection.writeWatch != nullptr))
        connection.writeWatch =
            write ? std::make_unique<DescriptorWatch>(fd, DescriptorWatch::Kind::Write, [this, fd] { OnWritable(fd); })
                  : nullptr;
}

void Gateway::OnReadReady(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    // A loop inside the driver's call while this client's packet is served: the
    // client waits, and so that its next packet cannot keep this loop busy, its
    // reads are off until the packet is served.
    if (found->second.serving)
        Watch(found->second, false, found->second.writeWatch != nullptr);
    else
        OnReadable(fd);
}

// The folder is the user's own and no one else's to enter: the socket's mode alone
// does not keep others out everywhere. Below TMPDIR its parent is as much
// anybody's to make first, and whoever owns it can move the folder away.
bool Gateway::PrepareFolder(const std::string& folder)
{
    const std::string parent = folder.substr(0, folder.rfind('/'));
    char fallback[256];
    if (vemtix_capi_socket_fallback_parent(fallback, sizeof fallback) == 1 && parent == fallback)
        return MakePrivateFolder(parent) && MakePrivateFolder(folder);
    if (!parent.empty() && access(parent.c_str(), F_OK) != 0 && mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
        Warn("cannot make " + parent + ": " + Reason());
        return false;
    }
    return MakePrivateFolder(folder);
}

bool Gateway::MakePrivateFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        Warn("cannot make " + folder + ": " + Reason());
        return false;
    }
    struct stat info {};
    switch (vemtix_capi_folder_state(folder.c_str())) {
    case VEMTIX_FOLDER_PRIVATE:
        return true;
    case VEMTIX_FOLDER_OPEN:
        if (chmod(folder.c_str(), 0700) == 0)
            return true;
        Warn("cannot make " + folder + " the user's alone: " + Reason());
        return false;
    case VEMTIX_FOLDER_NOT_OURS:
        lstat(folder.c_str(), &info);
        Warn(folder + " belongs to user " + std::to_string(info.st_uid) + ", not to this one");
        return false;
    case VEMTIX_FOLDER_NOT_A_FOLDER:
        Warn(folder + " is a file or a link, not a folder; it stays, and applications cannot connect");
        return false;
    default:
        Warn("cannot look at " + folder + ": " + Reason());
        return false;
    }
}

// The instance lock says no other vemtix runs, so a socket left at the path is a
// killed run's; anything else there is not this program's to remove.
bool Gateway::ClearStaleSocket()
{
    struct stat info {};
    if (lstat(m_strPath.c_str(), &info) != 0)
        return true;
    if (!S_ISSOCK(info.st_mode)) {
        Warn(m_strPath + " is there and is no socket; it stays, and applications cannot connect");
        return false;
    }
    if (unlink(m_strPath.c_str()) != 0) {
        Warn("cannot remove the stale socket " + m_strPath + ": " + Reason());
        return false;
    }
    return true;
}

void Gateway::OnListenReadable()
{
    for (int accepted = 0; accepted < kPacketsPerTurn; ++accepted) {
        const int fd = accept4(m_nListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                Warn("accept failed: " + Reason());
            return;
        }
        pid_t pid = 0;
        if (!PeerAllowed(fd, pid)) {
            close(fd);
            continue;
        }
        if (m_connections.size() >= kMaxConnections) {
            Warn("refused process " + std::to_string(pid) + ": " + std::to_string(kMaxConnections) +
                 " applications are connected already");
            close(fd);
            continue;
        }
        Connection& connection = m_connections[fd];
        connection.fd = fd;
        connection.pid = pid;
        connection.session = std::make_unique<GatewaySession>([this](WORD appId) { return ConnectionOf(appId) != nullptr; });
        Watch(connection, true, false);
    }
}

bool Gateway::PeerAllowed(int fd, pid_t& pid)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        Warn("refused a connection whose peer is unknown: " + Reason());
        return false;
    }
    pid = peer.pid;
    if (peer.uid == geteuid() || peer.uid == 0)
        return true;
    Warn("refused process " + std::to_string(peer.pid) + " of user " + std::to_string(peer.uid) +
         ": only this user's programs and root's may use the driver");
    return false;
}

void Gateway::OnReadable(int fd)
{
    for (int round = 0; round < kPacketsPerTurn; ++round) {
        auto found = m_connections.find(fd);
        if (found == m_connections.end())
            return;
        Connection& connection = found->second;
        if (connection.session->OutboxFull() || connection.session->Released())
            break;
        BYTE packet[VEMTIX_CAPI_PACKET_MAX + 1];
        const ssize_t got = recv(fd, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got < 0 && errno == EINTR)
            continue;
        // A packet of no bytes reads as the end does; only the peer's hang-up tells them apart.
        if (got < 0 || (got == 0 && PeerGone(fd))) {
            Drop(fd);
            return;
        }
        // Nothing is read from this client while its packet is served, even by a
        // loop that runs inside the driver's call (see OnReadReady).
        // An over-long packet was cut to the buffer, but `got` is its real size:
        // the parse refuses it by its size before it reads past the buffer.
        connection.serving = true;
        connection.session->Take(packet, static_cast<std::size_t>(got));
        found = m_connections.find(fd);
        if (found == m_connections.end())
            return;
        found->second.serving = false;
        if (found->second.dropWhenServed) {
            Drop(fd);
            return;
        }
        Watch(found->second, true, found->second.writeWatch != nullptr);
        if (!Flush(found->second)) {
            Drop(fd);
            return;
        }
    }
    AfterActivity(fd);
}

bool Gateway::PeerGone(int fd)
{
    pollfd watch{fd, POLLRDHUP, 0};
    return poll(&watch, 1, 0) != 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void Gateway::OnWritable(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    if (!Flush(found->second)) {
        Drop(fd);
        return;
    }
    AfterActivity(fd);
}

bool Gateway::Flush(Connection& connection)
{
    GatewaySession& session = *connection.session;
    while (!session.OutboxEmpty()) {
        const std::string& packet = session.NextOut();
        const ssize_t sent = send(connection.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS))
            break;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return false;
        session.PopOut();
    }
    return true;
}

// Writes wait for room; reads wait while the outbox is full or one of the
// client's packets is being served; a released application's connection ends
// once its answer is out.
void Gateway::AfterActivity(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    Connection& connection = found->second;
    if (connection.dropWhenServed)
        return;
    const GatewaySession& session = *connection.session;
    if (session.Released() && session.OutboxEmpty()) {
        Drop(fd);
        return;
    }
    Watch(connection, !connection.serving && !session.OutboxFull() && !session.Released(), !session.OutboxEmpty());
}

void Gateway::Drop(int fd)
{
    const auto found = m_connections.find(fd);
    if (found == m_connections.end())
        return;
    if (found->second.serving) {
        found->second.dropWhenServed = true;
        Watch(found->second, false, false);
        return;
    }
    // Out of the table first: the release calls into the driver, which may come back.
    Connection connection = std::move(found->second);
    m_connections.erase(found);
    Watch(connection, false, false);
    connection.session.reset();
    close(fd);
}

void Gateway::OnNotifyApplication(WORD appId)
{
    m_pending.insert(appId);
    if (m_bFetchQueued)
        return;
    m_bFetchQueued = RunOnNextLoopTurn([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            FetchPending();
    });
}

void Gateway::FetchPending()
{
    m_bFetchQueued = false;
    const std::set<WORD> pending = std::move(m_pending);
    m_pending.clear();
    if (!(CapiOffers() & CapiDriver::kOffersGetMessage))
        return;
    for (const WORD appId : pending) {
        int fetched = 0;
        for (; fetched < kFetchesPerTurn; ++fetched) {
            Connection* connection = ConnectionOf(appId);
            if (!connection)
                break;
            void* message = nullptr;
            const WORD info = CapiGetMessage(appId, &message);
            connection = ConnectionOf(appId);
            if (!connection)
                break;
            if (info == CAPI_INFO_OK && message)
                connection->session->Deliver(static_cast<const BYTE*>(message));
            else if (info == CAPI_INFO_MESSAGES_LOST)
                connection->session->DriverLost();
            else
                break;
        }
        // What is left waits for the next turn, behind the other clients.
        if (fetched == kFetchesPerTurn)
            OnNotifyApplication(appId);
        if (Connection* connection = ConnectionOf(appId)) {
            const int fd = connection->fd;
            if (!Flush(*connection))
                Drop(fd);
            else
                AfterActivity(fd);
        }
    }
}

Gateway::Connection* Gateway::ConnectionOf(WORD appId)
{
    if (appId == 0)
        return nullptr;
    for (auto& [fd, connection] : m_connections)
        if (connection.session && connection.session->AppId() == appId)
            return &connection;
    return nullptr;
}

std::size_t Gateway::OutboxSize(WORD appId)
{
    const Connection* connection = ConnectionOf(appId);
    return connection ? connection->session->OutboxCount() : 0;
}
