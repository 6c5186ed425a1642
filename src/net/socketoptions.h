#pragma once

#include <QString>
#include <memory>
#include <netdb.h>

namespace net {

// How long a server may stay silent on an open attachment before the client gives the connection up: data it does
// not acknowledge, or keepalive probes it does not answer, end the wait of the statement in hand within this time
// instead of the kernel's retransmission limit (about 15 minutes).
constexpr int kDeadPeerLimitMs = 20000;

// Gives the client library's own TCP sockets to the server of `database` (host:path, host/port:path, inet://...)
// keepalive and a user timeout of kDeadPeerLimitMs. The library does not hand its socket out: it is found among the
// process's descriptors by its peer address. A local database has no socket and is left alone. Returns how many
// sockets were set; never throws.
int boundDeadPeer(const QString& database) noexcept;

// What a bounded connect says when the server's port did not accept it.
QString serverUnreachableMessage(const QString& host, quint16 port, const QString& why);

// The addresses a TCP connect to host:port tries, in the resolver's order; null, with why in the bounded connect's
// words, when the name does not resolve.
struct AddressListDeleter {
    void operator()(addrinfo* list) const noexcept;
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;
AddressList resolveTcp(const QString& host, quint16 port, QString* why);

} // namespace net
