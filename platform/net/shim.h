// Thin layer over POSIX sockets and the resolver for the socket classes.
// Nothing here owns a descriptor; callers close what they open.
// Thread-safe: only reentrant resolver calls are used.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

namespace vyrel::net {

// First IPv4 address of a host name or dotted text; false when the resolver knows none.
bool resolve_ipv4(const char* host, in_addr* address);

// Official name and IPv4 addresses of a host, as the hosts database gives them.
bool host_by_name(const char* name, std::string* official, std::vector<in_addr>* addresses);
bool host_by_address(const in_addr& address, std::string* official);

// One recv or send, retried when a signal interrupts it. send never raises SIGPIPE.
long receive_some(int fd, char* buffer, long size);
long send_some(int fd, const char* data, long length);

// Whether the descriptor is readable, waiting without limit; false on error.
bool wait_readable(int fd);

} // namespace vyrel::net
