/*
 * Stands in for the C library's send() and recv() and passes each call on to the next definition.
 * Both share one table of descriptors under one mutex: a send that opens a burst adds a turn for
 * its peer, and received data ends the burst. Callers clear the totals, run their work, then read
 * them by address.
 */
#include "roundtrips.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unordered_map>

namespace {

struct Socket {
    std::string peer; // empty: not a connection to a Firebird server
    bool lastWasSend = false;
};

std::mutex mutex;
std::unordered_map<int, Socket> sockets;
std::map<std::string, long long> turns;

// The server address of a TCP connection to port 3050, or nothing. Asked again on every send: a descriptor number
// is reused once a connection is closed.
std::string firebirdPeer(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // IPv4 only: a peer of another family gives an empty string and is not counted.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_INET)
        return {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    if (ntohs(in->sin_port) != 3050)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return text;
}

template <typename F> F real(const char* name)
{
    // RTLD_NEXT skips the definitions below, which would otherwise call themselves without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags)
{
    static const auto next = real<ssize_t (*)(int, const void*, size_t, int)>("send");
    const std::string peer = firebirdPeer(fd);
    {
        std::lock_guard lock(mutex);
        Socket& s = sockets[fd];
        if (s.peer != peer)
            s = Socket{peer, false};
        // Send, send, recv, send adds two turns: the second send finds the flag set.
        if (!peer.empty() && !s.lastWasSend)
            ++turns[peer];
        s.lastWasSend = true;
    }
    return next(fd, buffer, length, flags);
}

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags)
{
    static const auto next = real<ssize_t (*)(int, void*, size_t, int)>("recv");
    const ssize_t n = next(fd, buffer, length, flags);
    // End of stream or an error brought no reply, so the burst stays open.
    if (n > 0) {
        std::lock_guard lock(mutex);
        sockets[fd].lastWasSend = false;
    }
    return n;
}

namespace roundtrips {

void reset()
{
    std::lock_guard lock(mutex);
    // The sockets keep their flags, so a burst under way is not counted again.
    turns.clear();
}

long long to(const std::string& host)
{
    std::lock_guard lock(mutex);
    // The host must be dotted IPv4 text; "localhost" gives 0.
    const auto it = turns.find(host);
    return it == turns.end() ? 0 : it->second;
}

} // namespace roundtrips
