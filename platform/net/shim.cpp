// Socket shim: reentrant resolver calls and signal-safe transfers.
#include "platform/net/shim.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vyrel::net {

// Resolves host names to IPv4 addresses and moves bytes over sockets, hiding retries from the
// caller. The two host lookups share lookup_host(), which repeats a *_r call with a larger buffer
// while it reports ERANGE, then copies the answer out. The transfer and wait calls loop only on
// EINTR; other failures return at once.
bool resolve_ipv4(const char* host, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr) {
            *address = reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr;
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

namespace {

// Runs a *_r lookup, growing its scratch buffer while it asks for more.
template <typename Lookup>
bool lookup_host(Lookup lookup, std::string* official, std::vector<in_addr>* addresses) {
    std::vector<char> scratch(1024);
    for (;;) {
        hostent entry{};
        hostent* result = nullptr;
        int herr = 0;
        const int rc = lookup(&entry, scratch.data(), scratch.size(), &result, &herr);
        // Doubles from 1024 bytes up to 1048576; ERANGE at that size falls through to the failure
        // below.
        if (rc == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (rc != 0 || !result)
            return false;
        if (official)
            *official = result->h_name ? result->h_name : "";
        // The result points into scratch, so it is copied before scratch goes out of scope.
        // Addresses are appended, and the caller's existing entries stay.
        if (addresses && result->h_addrtype == AF_INET && result->h_length == 4) {
            for (char** item = result->h_addr_list; item && *item; ++item) {
                in_addr a;
                std::memcpy(&a, *item, 4);
                addresses->push_back(a);
            }
        }
        return true;
    }
}

} // namespace

bool host_by_name(const char* name, std::string* official, std::vector<in_addr>* addresses) {
    return lookup_host(
        [name](hostent* entry, char* buffer, size_t size, hostent** result, int* herr) {
            return gethostbyname_r(name, entry, buffer, size, result, herr);
        },
        official, addresses);
}

bool host_by_address(const in_addr& address, std::string* official) {
    return lookup_host(
        [&address](hostent* entry, char* buffer, size_t size, hostent** result, int* herr) {
            return gethostbyaddr_r(&address, sizeof address, AF_INET, entry, buffer, size, result,
                                   herr);
        },
        official, nullptr);
}

long receive_some(int fd, char* buffer, long size) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // On a stream socket 0 means the peer has finished sending, provided size was above 0; -1
        // leaves the reason in errno.
        return static_cast<long>(n);
    }
}

long send_some(int fd, const char* data, long length) {
    for (;;) {
        const ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // May be less than length: if 600 of 1000 bytes went out, the remaining 400 are the
        // caller's to send.
        return static_cast<long>(n);
    }
}

bool wait_readable(int fd) {
    if (fd < 0)
        return false; // poll would skip it and wait for ever
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        // For a descriptor that is not open, poll returns 1 with POLLNVAL set, so the result below
        // tests that flag as well as the count.
        const int rc = ::poll(&entry, 1, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        // A hang-up or error is "readable" too: the receive that follows reports it.
        return rc > 0 && !(entry.revents & POLLNVAL);
    }
}

} // namespace vyrel::net
