#pragma once

// The application gateway: a local SOCK_SEQPACKET socket through which programs
// of the same user (or root) are CAPI applications of the hosted driver. It runs
// on the program's one thread, from the event loop's watches; nothing a client
// does or fails to do can block the program. One connection is one application
// (a GatewaySession), released when the connection ends, however it ended. The
// driver's word that an application has messages (NotifyApplication) is taken
// behind the messages posted already, once the driver's call that gave it is
// over, and the messages fetched then with CapiGetMessage.
#include "gateway/GatewaySession.h"
#include "platform/DescriptorWatch.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>

class Gateway {
public:
    // Connections at once; more are refused and said so.
    static constexpr std::size_t kMaxConnections = 256;
    // Packets read from one client, and messages fetched for one application, in
    // one turn of the loop, so that one busy client cannot starve the others.
    static constexpr int kPacketsPerTurn = 64;
    static constexpr int kFetchesPerTurn = 512;

    Gateway();
    // Releases every application and removes the socket.
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Listens at the socket of <vemtix/capi-gateway.h>; false, with the reason
    // warned, when it cannot (the program then runs without it).
    bool Start();
    // The same in the folder `folder` (tests).
    bool StartIn(const std::string& folder);
    const std::string& SocketPath() const { return m_strPath; }
    std::size_t ConnectionCount() const { return m_connections.size(); }
    // Packets waiting for the client of application `appId` (0 for none such).
    std::size_t OutboxSize(WORD appId);

    // The host table's NotifyApplication.
    void OnNotifyApplication(WORD appId);

private:
    struct Connection {
        int fd = -1;
        pid_t pid = 0;
        std::unique_ptr<GatewaySession> session;
        // Its watches in the program's loop, there while it is watched for that.
        std::unique_ptr<DescriptorWatch> readWatch;
        std::unique_ptr<DescriptorWatch> writeWatch;
        // While one of its packets is served: a loop run inside the driver's call
        // may find the connection broken, and its end then waits for the call.
        bool serving = false;
        bool dropWhenServed = false;
    };

    bool PrepareFolder(const std::string& folder);
    bool MakePrivateFolder(const std::string& folder);
    bool ClearStaleSocket();
    void OnListenReadable();
    void Watch(Connection& connection, bool read, bool write);
    void OnReadReady(int fd);
    bool PeerAllowed(int fd, pid_t& pid);
    void OnReadable(int fd);
    // The client has hung up (after a read of no bytes, which an empty packet gives too).
    static bool PeerGone(int fd);
    void OnWritable(int fd);
    // Sends what the outbox holds until the client's socket is full; false when
    // the connection broke.
    bool Flush(Connection& connection);
    void AfterActivity(int fd);
    void Drop(int fd);
    void FetchPending();
    Connection* ConnectionOf(WORD appId);

    std::string m_strPath;
    int m_nListenFd = -1;
    ino_t m_nSocketInode = 0;
    std::unique_ptr<DescriptorWatch> m_listenWatch;
    std::map<int, Connection> m_connections;
    std::set<WORD> m_pending;
    bool m_bFetchQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
