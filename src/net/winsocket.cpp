// IPv4 TCP socket wrapper on POSIX sockets.
#include "vyrel/winsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/poller.h"
#include "platform/net/shim.h"

namespace {

// Wraps one IPv4 TCP descriptor per object and turns system call results into the three status
// codes below. Create or Accept supplies the descriptor that the other methods work on, and Close
// gives it up. Most failures leave a text and an errno value that get_LastError hands out, and a
// later success does not erase them. After asyncSelect the socket is non-blocking, and sends,
// receives, accepts and Close report to the poller what happened to the descriptor. Addresses stay
// in network byte order until they are formatted.
constexpr int kOk = WINSOCKET_OK;
constexpr int kInvalid = WINSOCKET_INVALID_ARGUMENT;
constexpr int kFailed = WINSOCKET_CALL_FAILED;

bool empty_text(const char* text) {
    return !text || !*text;
}

// The local end as "dotted:port", the last step of Connect, Listen and Accept. inet_ntoa's
// static buffer is shared between threads; format our own copy.
void write_local_address(SOCKET socket, char (&out)[22]) {
    sockaddr_in soc_name{};
    socklen_t soc_name_len = sizeof soc_name;
    getsockname(socket, reinterpret_cast<sockaddr*>(&soc_name), &soc_name_len);
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &soc_name.sin_addr, dotted, sizeof dotted);
    std::memset(out, 0, sizeof out);
    std::snprintf(out, sizeof out, "%s:%d", dotted, ntohs(soc_name.sin_port));
}

// On false, errno is still that of getpeername, which callers store as the error code.
bool read_peer(SOCKET socket, sockaddr_in* peer) {
    socklen_t length = sizeof *peer;
    return getpeername(socket, reinterpret_cast<sockaddr*>(peer), &length) == 0;
}

} // namespace

// Starts without a descriptor, so Create or Accept has to succeed before the transfer methods can
// work.
winSocket::winSocket()
    : m_szLocalAddress{}, m_sockAddr{}, m_peerAddr{}, m_wVersion(0x0202), m_szLastError{},
      m_nLastError(0), m_hSocket(INVALID_SOCKET) {}

// Text longer than the member is cut so that the final zero byte survives. A null text empties the
// message, after which get_LastError reports nothing even though the code is stored.
void winSocket::set_LastError(const char* text, int code) {
    std::memset(m_szLastError, 0, sizeof m_szLastError);
    if (text)
        std::memcpy(m_szLastError, text, strnlen(text, sizeof m_szLastError - 1));
    m_nLastError = code;
}

// Both outputs stay untouched while no message is stored, so the caller should initialise them.
// The text buffer must have room for the longest message the member can hold, because no size is
// passed.
void winSocket::get_LastError(char* text, int* code) {
    if (!m_szLastError[0])
        return;
    if (text)
        std::memcpy(text, m_szLastError, std::strlen(m_szLastError) + 1);
    if (code)
        *code = m_nLastError;
}

int winSocket::Create() {
    // Close-on-exec keeps the descriptor out of programs started by this process. Accept asks for
    // the same on accepted sockets.
    m_hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_hSocket == INVALID_SOCKET) {
        set_LastError("socket() failed", errno);
        return kFailed;
    }
    return kOk;
}

int winSocket::Close() {
    // The poller has to drop the number while it still belongs to this socket. After close()
    // another thread could receive the same number, and forgetting it then would hit the wrong
    // socket.
    if (m_hSocket >= 0)
        vyrel::net::poller_forget(m_hSocket);
    if (::close(m_hSocket) != 0) {
        set_LastError("closesocket() failed", errno);
        return kFailed;
    }
    // The number may be reused by the next descriptor opened: never close it twice.
    m_hSocket = INVALID_SOCKET;
    std::memset(&m_sockAddr, 0, sizeof m_sockAddr);
    std::memset(&m_peerAddr, 0, sizeof m_peerAddr);
    return kOk;
}

// On a socket already switched by asyncSelect, a connection still under way comes back as kFailed
// with EINPROGRESS as its code.
int winSocket::Connect(char* host, UINT port) {
    if (empty_text(host) || port == 0)
        return kInvalid;
    in_addr address{};
    // The resolver gets the first try, and dotted text is parsed if it finds nothing. Text that is
    // no address either becomes INADDR_NONE and goes to connect() as it is.
    if (!vyrel::net::resolve_ipv4(host, &address))
        address.s_addr = inet_addr(host);
    std::memset(&m_sockAddr, 0, sizeof m_sockAddr);
    m_sockAddr.sin_family = AF_INET;
    m_sockAddr.sin_port = htons(static_cast<uint16_t>(port));
    m_sockAddr.sin_addr = address;
    int rc;
    do {
        rc = ::connect(m_hSocket, reinterpret_cast<sockaddr*>(&m_sockAddr), sizeof m_sockAddr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        set_LastError("connect() failed", errno);
        return kFailed;
    }
    // The local end is known after connect(), which picks the interface and an ephemeral port if
    // none was bound.
    write_local_address(m_hSocket, m_szLocalAddress);
    return kOk;
}

int winSocket::Bind(char* address, UINT port) {
    if (empty_text(address) || port == 0)
        return kInvalid;
    std::memset(&m_sockAddr, 0, sizeof m_sockAddr);
    m_sockAddr.sin_family = AF_INET;
    m_sockAddr.sin_port = htons(static_cast<uint16_t>(port));
    m_sockAddr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_hSocket, reinterpret_cast<sockaddr*>(&m_sockAddr), sizeof m_sockAddr) != 0) {
        set_LastError("bind() failed", errno);
        return kFailed;
    }
    return kOk;
}

// Port 0 makes Bind return kInvalid, which is let through here; a kFailed from Bind ends the call.
int winSocket::Listen(UINT port, int backlog) {
    if (backlog == 0)
        return kInvalid;
    char loopback[] = "127.0.0.1";
    // listen() on an unbound socket takes an ephemeral port: a refused bind must not pass for
    // success. Port 0 is never bound, so it still listens on a port the system picks.
    if (Bind(loopback, port) == kFailed)
        return kFailed;
    if (::listen(m_hSocket, backlog) != 0) {
        set_LastError("listen() failed", errno);
        return kFailed;
    }
    write_local_address(m_hSocket, m_szLocalAddress);
    return kOk;
}

// The argument is the listening descriptor, usually held by another object. This object takes the
// new connection as its own descriptor, and the listener stays open.
int winSocket::Accept(UINT listening) {
    std::memset(&m_peerAddr, 0, sizeof m_peerAddr);
    socklen_t length = sizeof m_peerAddr;
    const int listener = static_cast<int>(listening);
    int accepted;
    // A signal that interrupts the wait does not count as a failure; the call is made again.
    do {
        accepted =
            ::accept4(listener, reinterpret_cast<sockaddr*>(&m_peerAddr), &length, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    vyrel::net::poller_accepted(listener);
    m_hSocket = accepted;
    if (m_hSocket == INVALID_SOCKET) {
        set_LastError("accept() failed", errno);
        return kFailed;
    }
    write_local_address(m_hSocket, m_szLocalAddress);
    return kOk;
}

// Success is kOk and not a byte count.
int winSocket::Send(UINT socket, char* data, int length) {
    // A negative length would be read as a huge size_t: past the end of the caller's data.
    if (!data || length <= 0)
        return kInvalid;
    const int fd = static_cast<int>(socket);
    if (vyrel::net::send_some(fd, data, length) < 0) {
        // errno is copied at once, since the poller call below may change it.
        const int error = errno;
        // A full send buffer still returns kFailed, but the poller learns that this descriptor is
        // waiting to become writable.
        if (error == EAGAIN || error == EWOULDBLOCK)
            vyrel::net::poller_send_blocked(fd);
        set_LastError("send() failed", error);
        return kFailed;
    }
    return kOk;
}

int winSocket::Send(char* data, int length) {
    return Send(static_cast<UINT>(m_hSocket), data, length);
}

// Makes a single read and returns its byte count, which may be less than size.
int winSocket::Receive(UINT socket, char* buffer, int size) {
    if (!buffer || size < 0)
        return kInvalid;
    const int fd = static_cast<int>(socket);
    const long n = vyrel::net::receive_some(fd, buffer, size);
    // Saved before the poller call, which runs whatever the outcome and could overwrite errno.
    const int error = errno;
    vyrel::net::poller_received(fd);
    if (n < 0) {
        set_LastError("recv() failed", error);
        return kFailed;
    }
    return static_cast<int>(n);
}

// Unlike the overload above, this one reads until size bytes have arrived. It returns the length
// of the last piece: 10 bytes arriving as 6 and then 4 give 4. A size of 0 returns 0 without
// reading.
int winSocket::Receive(char* buffer, int size) {
    if (!buffer)
        return kInvalid;
    int last = 0;
    while (size > 0) {
        const long n = vyrel::net::receive_some(m_hSocket, buffer, size);
        const int error = errno;
        vyrel::net::poller_received(m_hSocket);
        if (n < 0) {
            set_LastError("recv() failed", error);
            return kFailed;
        }
        // The peer closed before the buffer was full. No error text is stored, and bytes already
        // received remain in the buffer.
        if (n == 0)
            return kFailed;
        buffer += n;
        size -= static_cast<int>(n);
        last = static_cast<int>(n);
    }
    return last;
}

int winSocket::asyncSelect(HWND window, UINT message, long events) {
    if (!IsWindow(window) || message == 0 || events == 0)
        return kInvalid;
    // The present flags are read first so that adding O_NONBLOCK keeps the others.
    const int flags = fcntl(m_hSocket, F_GETFL);
    if (flags < 0 || fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK) != 0) {
        set_LastError("WSAAsyncSelect() failed", errno);
        return kFailed;
    }
    // The poller returns its error code directly, with 0 for success, so errno is not consulted.
    // If it refuses, the socket stays non-blocking.
    if (const int error = vyrel::net::poller_register(m_hSocket, window, message, events)) {
        set_LastError("WSAAsyncSelect() failed", error);
        return kFailed;
    }
    return kOk;
}

// Asks the system again on each call, so it serves connected and accepted sockets alike. The text
// needs 16 bytes for the longest address.
int winSocket::get_RemoteIP(char* text) {
    if (!text)
        return kInvalid;
    if (!read_peer(m_hSocket, &m_peerAddr)) {
        set_LastError("getpeername() failed", errno);
        return kFailed;
    }
    longToDottedQuad(m_peerAddr.sin_addr.s_addr, text);
    return kOk;
}

int winSocket::get_RemotePort(int* port) {
    if (!port)
        return kInvalid;
    if (!read_peer(m_hSocket, &m_peerAddr)) {
        set_LastError("getpeername() failed", errno);
        return kFailed;
    }
    *port = ntohs(m_peerAddr.sin_port);
    return kOk;
}

int winSocket::get_RemoteHost(char* name, int size) {
    if (!name)
        return kInvalid;
    if (!read_peer(m_hSocket, &m_peerAddr))
        return kFailed;
    std::string official;
    if (!vyrel::net::host_by_address(m_peerAddr.sin_addr, &official))
        return kFailed;
    // The name is copied whole or not at all: a 9-character name needs a size of 10.
    if (size < 0 || official.size() + 1 > static_cast<size_t>(size))
        return kInvalid;
    std::memcpy(name, official.c_str(), official.size() + 1);
    return kOk;
}

int winSocket::get_LocalHost(char* name, int size) {
    if (!name)
        return kInvalid;
    char strHost[512] = {};
    // One byte is held back because gethostname need not terminate a name it had to cut; the
    // zeroed array supplies the end.
    if (gethostname(strHost, sizeof strHost - 1) != 0)
        return kFailed;
    std::string official;
    if (!vyrel::net::host_by_name(strHost, &official, nullptr))
        return kFailed;
    // Cleared before the size check, so a buffer that is too small comes back as zeros, where
    // get_RemoteHost leaves it untouched.
    if (size > 0)
        std::memset(name, 0, static_cast<size_t>(size));
    if (size < 0 || official.size() + 1 > static_cast<size_t>(size))
        return kInvalid;
    std::memcpy(name, official.c_str(), official.size() + 1);
    return kOk;
}

int winSocket::get_LocalIP(char* text) {
    if (!text)
        return kInvalid;
    char szHostName[128] = {};
    if (gethostname(szHostName, sizeof szHostName - 1) != 0)
        return kOk;
    std::vector<in_addr> addresses;
    std::string dotted;
    // Only the first address: several run together without a separator could not be read back.
    if (vyrel::net::host_by_name(szHostName, nullptr, &addresses) && !addresses.empty()) {
        // Network order puts the first number of the address in the first byte, so memory order is
        // printing order on any machine.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&addresses.front());
        char part[8];
        for (int i = 0; i < 4; ++i) {
            std::snprintf(part, sizeof part, i ? ".%u" : "%u", bytes[i]);
            dotted += part;
        }
    }
    // If the lookup gave no address, this writes an empty string and the result is still kOk.
    std::memcpy(text, dotted.c_str(), dotted.size() + 1);
    return kOk;
}

int winSocket::get_LocalPort(int* port) {
    if (!port)
        return kInvalid;
    *port = ntohs(m_sockAddr.sin_port);
    return kOk;
}

namespace {

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. Zero gives an
// all-zero timeval, which for these options means waiting without limit.
int set_timeout(SOCKET socket, int option, int milliseconds) {
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, option, &limit, sizeof limit);
}

} // namespace

int winSocket::set_SendTimeout(int milliseconds) {
    if (milliseconds < 0)
        return kInvalid;
    if (set_timeout(m_hSocket, SO_SNDTIMEO, milliseconds) != 0) {
        set_LastError("setsockopt() failed.", errno);
        return kFailed;
    }
    return kOk;
}

int winSocket::set_RecvTimeout(int milliseconds) {
    if (milliseconds < 0)
        return kInvalid;
    if (set_timeout(m_hSocket, SO_RCVTIMEO, milliseconds) != 0) {
        set_LastError("setsockopt() failed.", errno);
        return kFailed;
    }
    return kOk;
}

void winSocket::longToDottedQuad(unsigned long address, char* text) {
    if (!text)
        return;
    std::sprintf(text, "%d.%d.%d.%d", static_cast<int>(address & 0xFF),
                 static_cast<int>((address >> 8) & 0xFF), static_cast<int>((address >> 16) & 0xFF),
                 static_cast<int>((address >> 24) & 0xFF));
}
