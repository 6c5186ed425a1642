#pragma once

#include <string>

// Round trips this process made to Firebird servers (TCP port 3050), counted where the client library talks to the
// network: send() and recv() are interposed for the whole program. A burst of sends after a receive (or the first
// send on a connection) is one round trip: the client waits for the server once. By server address.
namespace roundtrips {

void reset();
long long to(const std::string& host);

} // namespace roundtrips
