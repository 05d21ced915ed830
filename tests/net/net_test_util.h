// Loopback helpers for the socket tests: listeners, bounded reads and writes, a scripted proxy.
// Every helper owns the descriptors it opens and closes them; nothing leaves 127.0.0.1.
// Each object is used by the test thread, except FakeProxy, which runs its own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline uint32_t ipv4(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

inline void set_timeouts(int fd, int milliseconds) {
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A listening socket on 127.0.0.1 with a port the kernel picked.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close_now(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }
    void close_now() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // An accepted connection with timeouts set, or -1 after the wait.
    int accept_within(int milliseconds) const {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, milliseconds) != 1)
            return -1;
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            set_timeouts(fd, 3000);
        return fd;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A plain client connection to 127.0.0.1:port, with timeouts; -1 on failure.
inline int connect_loopback(int port, uint32_t from = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    set_timeouts(fd, 3000);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = from;
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool write_all(int fd, const Bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly n bytes; fewer when the peer closes or the socket's timeout passes.
inline Bytes read_exact(int fd, size_t n) {
    Bytes out(n);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::recv(fd, out.data() + done, n - done, 0);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    out.resize(done);
    return out;
}

// Whatever arrives within the wait, until the peer closes.
inline Bytes drain(int fd, int milliseconds) {
    Bytes out;
    uint8_t chunk[512];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, milliseconds) != 1)
            break;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        out.insert(out.end(), chunk, chunk + got);
    }
    return out;
}

// A proxy that plays a table of exchanges with the first client that connects.
struct Step {
    enum Kind { Expect, Reply, ReplySplit, Close, Silent } kind;
    size_t count = 0; // Expect: bytes to read
    Bytes data;       // Reply: bytes to send
};

inline Step expect(size_t count) {
    return {Step::Expect, count, {}};
}
inline Step reply(Bytes data) {
    return {Step::Reply, 0, std::move(data)};
}
inline Step reply_split(Bytes data) {
    return {Step::ReplySplit, 0, std::move(data)};
}
inline Step close_connection() {
    return {Step::Close, 0, {}};
}
// Says nothing and waits for the client to give up.
inline Step silent() {
    return {Step::Silent, 0, {}};
}

class FakeProxy {
  public:
    // connect_wait_ms bounds the wait for a client: tests of refused requests expect none.
    explicit FakeProxy(std::vector<Step> script, int connect_wait_ms = 2000)
        : script_(std::move(script)), connect_wait_ms_(connect_wait_ms) {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeProxy() { finish(); }
    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;

    int port() const { return listener_.port(); }

    // Waits for the script to end; then received() holds every byte the client sent.
    void finish() {
        if (thread_.joinable())
            thread_.join();
    }
    Bytes received() {
        finish();
        return received_;
    }
    bool accepted() {
        finish();
        return accepted_;
    }

  private:
    void run() {
        const int fd = listener_.accept_within(connect_wait_ms_);
        if (fd < 0)
            return;
        accepted_ = true;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        bool open = true;
        for (const Step& step : script_) {
            if (step.kind == Step::Expect) {
                const Bytes got = read_exact(fd, step.count);
                received_.insert(received_.end(), got.begin(), got.end());
                if (got.size() != step.count)
                    break;
            } else if (step.kind == Step::Reply) {
                write_all(fd, step.data);
            } else if (step.kind == Step::ReplySplit) {
                for (uint8_t b : step.data) {
                    write_all(fd, Bytes{b});
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            } else if (step.kind == Step::Close) {
                ::close(fd);
                open = false;
                break;
            } else if (step.kind == Step::Silent) {
                const Bytes got = drain(fd, 3000);
                received_.insert(received_.end(), got.begin(), got.end());
            }
        }
        if (open) {
            const Bytes rest = drain(fd, 150);
            received_.insert(received_.end(), rest.begin(), rest.end());
            ::close(fd);
        }
    }

    Listener listener_;
    std::vector<Step> script_;
    int connect_wait_ms_;
    Bytes received_;
    bool accepted_ = false;
    std::thread thread_;
};

} // namespace nettest
