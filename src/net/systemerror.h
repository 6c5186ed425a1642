#pragma once

#include <QString>

namespace net {

// What an errno value means, in the operator's language: the failures of sockets and files the program meets are
// said in Portuguese whatever the machine's locale; any other value gets the C library's text with its number.
QString systemErrorText(int error);

// The same for a getaddrinfo() result: an unknown name is said as such.
QString resolverErrorText(int result);

} // namespace net
