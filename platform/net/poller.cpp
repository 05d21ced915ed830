// Asynchronous select on epoll. Readiness is edge-triggered; each notification is re-enabled
// by the call that consumes it, so a host that does not read is not flooded with FD_READ.
#include "platform/net/poller.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vyrel/platform.h"

namespace vyrel::net {
namespace {

// Watches registered sockets on one background thread and posts window messages for their network
// events. Registering starts the thread on first use and stores the socket's entry. run() then
// waits on epoll and passes each socket report to deliver(), which has interpret() turn it into
// notices under the lock and posts them with the lock released. The armed flags hold back repeats
// until a receive, an accept or a blocked send calls rearm(). Generation numbers tie a report to
// the registration that asked for it, so reports for a replaced registration are dropped.
struct Registration {
    HWND window = nullptr;
    UINT message = 0;
    long events = 0;
    uint32_t generation = 0;
    bool connected = false; // a peer was known at registration or has been reached since
    // An armed flag is cleared when its event is noticed and set again by rearm(); while it is
    // false, further reports of that readiness produce no notice.
    bool read_armed = true;
    bool write_armed = true;
    bool accept_armed = true;
    bool close_reported = false;
    bool connect_reported = false;
};

// Hang-ups and errors are not listed because epoll reports EPOLLHUP and EPOLLERR whether asked for
// or not.
constexpr uint32_t kEpollMask = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
// All ones would need descriptor -1, which epoll refuses to register, so no socket's key can equal
// it.
constexpr uint64_t kWakeKey = ~uint64_t{0};

// Packs the generation above the descriptor: fd 5 in generation 3 gives 0x300000005. The cast to
// uint32_t keeps a sign extension out of the upper half.
uint64_t key_of(int fd, uint32_t generation) {
    return (uint64_t{generation} << 32) | static_cast<uint32_t>(fd);
}

// Reading SO_ERROR also clears it, so a pending error is returned once and the caller has to use
// that value.
int socket_error(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

bool is_listening(int fd) {
    int value = 0;
    socklen_t length = sizeof value;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value != 0;
}

// The socket's readiness now: an epoll report may describe a state that has since passed
// (a fresh socket reads as hung up until its connect completes).
uint32_t current_readiness(int fd) {
    pollfd entry{fd, POLLIN | POLLOUT | POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) != 1)
        return 0;
    uint32_t ready = 0;
    if (entry.revents & POLLIN)
        ready |= EPOLLIN;
    if (entry.revents & POLLOUT)
        ready |= EPOLLOUT;
    if (entry.revents & POLLRDHUP)
        ready |= EPOLLRDHUP;
    if (entry.revents & POLLHUP)
        ready |= EPOLLHUP;
    if (entry.revents & POLLERR)
        ready |= EPOLLERR;
    return ready;
}

bool has_peer(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

struct Notice {
    int event;
    int error;
};

class Poller {
  public:
    ~Poller() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable())
                return;
            stopping_ = true;
        }
        const uint64_t one = 1;
        // The flag is set before this wake-up and the lock is already released, because run()
        // takes the lock to read stopping_ before it exits.
        [[maybe_unused]] ssize_t ignored = write(wake_fd_, &one, sizeof one);
        if (std::this_thread::get_id() == thread_.get_id())
            thread_.detach();
        else
            thread_.join();
        close(epoll_fd_);
        close(wake_fd_);
    }

    int add(int fd, HWND window, UINT message, long events) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const int error = start_locked())
            return error;
        auto found = registrations_.find(fd);
        const bool existing = found != registrations_.end();
        Registration& r = registrations_[fd];
        // Starting from a fresh entry re-arms every notification and clears both reported flags.
        // The new generation makes reports still queued for the old entry stale.
        r = Registration{};
        r.window = window;
        r.message = message;
        r.events = events;
        r.generation = next_generation_++;
        // A socket that already has a peer starts as connected, so it gets no FD_CONNECT and
        // interpret() goes straight to its read, close and write checks.
        r.connected = has_peer(fd);
        epoll_event change{};
        change.events = kEpollMask;
        change.data.u64 = key_of(fd, r.generation);
        int rc = epoll_ctl(epoll_fd_, existing ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &change);
        // A number closed behind our back left epoll on its own; the new socket needs adding.
        if (rc != 0 && existing && errno == ENOENT)
            rc = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &change);
        if (rc != 0) {
            const int error = errno;
            registrations_.erase(fd);
            if (existing)
                epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
            return error;
        }
        return 0;
    }

    void forget(int fd) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Erasing first makes deliver() break off before its next notice, so the wait below covers
        // at most the post already under way.
        if (registrations_.erase(fd) == 0)
            return;
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
        // Only this thread clears delivering_fd_, so waiting here would never end.
        if (std::this_thread::get_id() == thread_.get_id())
            return;
        idle_.wait(lock, [&] { return delivering_fd_ != fd; });
    }

    enum class Rearm { Read, Accept, Write };

    void rearm(int fd, Rearm which) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = registrations_.find(fd);
        if (found == registrations_.end())
            return;
        Registration& r = found->second;
        switch (which) {
        case Rearm::Read:
            r.read_armed = true;
            break;
        case Rearm::Accept:
            r.accept_armed = true;
            break;
        case Rearm::Write:
            r.write_armed = true;
            break;
        }
        // Modifying an edge-triggered entry reports its readiness again if it still holds.
        epoll_event change{};
        change.events = kEpollMask;
        // The generation is kept, so reports already queued stay valid. All current readiness
        // comes back, but the flags filter it: after a receive, a writable socket whose
        // write_armed is false gets no second FD_WRITE.
        change.data.u64 = key_of(fd, r.generation);
        epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &change);
    }

  private:
    // Called with mutex_ held. A joinable thread marks a completed start; when a descriptor cannot
    // be created nothing is kept, so the next add() tries again.
    int start_locked() {
        if (thread_.joinable())
            return 0;
        epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_fd_ < 0)
            return errno;
        wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd_ < 0) {
            const int error = errno;
            close(epoll_fd_);
            epoll_fd_ = -1;
            return error;
        }
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeKey;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake);
        thread_ = std::thread([this] { run(); });
        return 0;
    }

    // Decides what a readiness report means for the socket, under the lock.
    std::vector<Notice> interpret(int fd, Registration& r) {
        std::vector<Notice> notices;
        auto want = [&](int event) { return (r.events & event) != 0; };
        if (is_listening(fd)) {
            if ((current_readiness(fd) & EPOLLIN) && r.accept_armed) {
                // The flag is cleared even when the event was not asked for; a later add() with
                // other events starts armed again.
                r.accept_armed = false;
                if (want(FD_ACCEPT))
                    notices.push_back({FD_ACCEPT, 0});
            }
            return notices;
        }
        if (!r.connected) {
            if (has_peer(fd)) {
                r.connected = true;
                if (!r.connect_reported) {
                    r.connect_reported = true;
                    if (want(FD_CONNECT))
                        notices.push_back({FD_CONNECT, 0});
                }
            } else {
                // Not connected: either idle, still connecting, or a connect that failed.
                const int error = socket_error(fd);
                // An idle or still connecting socket has error 0 and yields nothing; a refused
                // connect yields FD_CONNECT with ECONNREFUSED, once.
                if (error != 0 && !r.connect_reported) {
                    r.connect_reported = true;
                    if (want(FD_CONNECT))
                        notices.push_back({FD_CONNECT, error});
                }
                return notices;
            }
        }
        // Read only once the socket is known connected: an idle socket polls as hung up, and a
        // connect completing between the two reads would otherwise pass for a close.
        const uint32_t ready = current_readiness(fd);
        if ((ready & EPOLLIN) && r.read_armed) {
            int pending = 0;
            // At end of stream a socket polls readable with 0 bytes pending, so it gets no
            // FD_READ, read_armed stays set, and the close check below handles it.
            if (ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
                r.read_armed = false;
                if (want(FD_READ))
                    notices.push_back({FD_READ, 0});
            }
        }
        if ((ready & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !r.close_reported) {
            r.close_reported = true;
            const int error = (ready & EPOLLERR) ? socket_error(fd) : 0;
            if (want(FD_CLOSE))
                notices.push_back({FD_CLOSE, error});
        }
        // Tested after the close check, so a report showing both a hang-up and room to write gives
        // no FD_WRITE.
        if ((ready & EPOLLOUT) && r.write_armed && !r.close_reported) {
            r.write_armed = false;
            if (want(FD_WRITE))
                notices.push_back({FD_WRITE, 0});
        }
        return notices;
    }

    void run() {
        epoll_event ready[32];
        for (;;) {
            const int n = epoll_wait(epoll_fd_, ready, 32, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (int i = 0; i < n; ++i) {
                if (ready[i].data.u64 == kWakeKey) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (stopping_)
                        return;
                    continue;
                }
                deliver(ready[i]);
            }
        }
    }

    void deliver(const epoll_event& item) {
        // Reverses key_of(): 0x300000005 gives fd 5 and generation 3.
        const int fd = static_cast<int>(item.data.u64 & 0xFFFFFFFFu);
        const uint32_t generation = static_cast<uint32_t>(item.data.u64 >> 32);
        std::vector<Notice> notices;
        HWND window;
        UINT message;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = registrations_.find(fd);
            // A handler for an earlier report in the same batch may have forgotten or
            // re-registered this descriptor; the lookup then finds no entry or a different
            // generation.
            if (found == registrations_.end() || found->second.generation != generation)
                return;
            notices = interpret(fd, found->second);
            window = found->second.window;
            message = found->second.message;
            // Set under the same lock as the lookup: forget() either removes the entry before it,
            // or sees this value and waits.
            delivering_fd_ = fd;
        }
        for (const Notice& notice : notices) {
            {
                // A handler may have closed the socket or asked for other events meanwhile.
                std::lock_guard<std::mutex> lock(mutex_);
                auto found = registrations_.find(fd);
                if (found == registrations_.end() || found->second.generation != generation)
                    break;
            }
            // Posted without the lock, since mutex_ is not recursive and a handler may call back
            // into forget() or rearm().
            VyPostWindowMessage(window, message, static_cast<WPARAM>(fd),
                                WSAMAKESELECTREPLY(notice.event, notice.error));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            delivering_fd_ = -1;
        }
        idle_.notify_all();
    }

    std::mutex mutex_; // guards everything below but the descriptors, fixed once started
    std::condition_variable idle_;
    std::unordered_map<int, Registration> registrations_;
    std::thread thread_;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    // The descriptor whose notices are being posted, or -1; forget() waits while it equals its
    // own.
    int delivering_fd_ = -1;
    uint32_t next_generation_ = 1;
    bool stopping_ = false;
};

Poller& poller() {
    static Poller instance;
    return instance;
}

} // namespace

int poller_register(int fd, HWND window, UINT message, long events) {
    return poller().add(fd, window, message, events);
}

void poller_forget(int fd) {
    poller().forget(fd);
}
void poller_received(int fd) {
    poller().rearm(fd, Poller::Rearm::Read);
}
void poller_accepted(int fd) {
    poller().rearm(fd, Poller::Rearm::Accept);
}
void poller_send_blocked(int fd) {
    poller().rearm(fd, Poller::Rearm::Write);
}

} // namespace vyrel::net
