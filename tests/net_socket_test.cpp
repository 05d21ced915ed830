// winSocket on loopback: argument checks, results and error records, transfers, timeouts and
// asynchronous-select notifications.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "net/net_test_util.h"
#include "vyrel/winsocket.h"

using namespace nettest;

namespace {

// Writable arrays rather than literals, so that they can be passed as char*, as the loop over both
// host names does.
char kLoopback[] = "127.0.0.1";
char kLocalhost[] = "localhost";
char kEmpty[] = "";

// Returns the recorded text and, if asked, its code. get_LastError writes nothing when there is no
// record, so the result is then an empty string and the code stays at -7, which no errno value
// equals.
std::string last_error(winSocket& socket, int* code = nullptr) {
    char text[512] = {};
    int value = -7;
    socket.get_LastError(text, &value);
    if (code)
        *code = value;
    return text;
}

} // namespace

TEST(WinSocketArguments, RefusedBeforeAnyCall) {
    winSocket s;
    // The socket is open, so a refusal in the table comes from the argument and not from a missing
    // handle.
    ASSERT_EQ(s.Create(), 0);
    char buffer[16];
    // The calls run while the table is being initialised, in the order written; the loop below
    // only compares the stored results. The name tells which row failed.
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"Connect empty host", s.Connect(kEmpty, 80)},
        {"Connect null host", s.Connect(nullptr, 80)},
        {"Connect port 0", s.Connect(kLoopback, 0)},
        {"Bind empty address", s.Bind(kEmpty, 80)},
        {"Bind port 0", s.Bind(kLoopback, 0)},
        {"Listen backlog 0", s.Listen(8080, 0)},
        {"Send null data", s.Send(nullptr, 4)},
        {"Send length 0", s.Send(buffer, 0)},
        {"Send negative length", s.Send(buffer, -1)},
        {"Send to socket, null data", s.Send(static_cast<UINT>(s.m_hSocket), nullptr, 4)},
        {"Receive null buffer", s.Receive(nullptr, 4)},
        {"Receive from socket, null buffer", s.Receive(static_cast<UINT>(s.m_hSocket), nullptr, 4)},
        {"Receive from socket, negative size",
         s.Receive(static_cast<UINT>(s.m_hSocket), buffer, -1)},
        {"asyncSelect no window", s.asyncSelect(nullptr, 0x400, FD_READ)},
        {"get_RemoteIP null", s.get_RemoteIP(nullptr)},
        {"get_RemotePort null", s.get_RemotePort(nullptr)},
        {"get_RemoteHost null", s.get_RemoteHost(nullptr, 10)},
        {"get_LocalHost null", s.get_LocalHost(nullptr, 10)},
        {"get_LocalIP null", winSocket::get_LocalIP(nullptr)},
        {"get_LocalPort null", s.get_LocalPort(nullptr)},
        {"set_SendTimeout negative", s.set_SendTimeout(-1)},
        {"set_RecvTimeout negative", s.set_RecvTimeout(-1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, WINSOCKET_INVALID_ARGUMENT) << c.name;
    // Pins the numeric value, which is negative as an int: 0x80000001 becomes -2147483647.
    EXPECT_EQ(WINSOCKET_INVALID_ARGUMENT, static_cast<int>(0x80000001u));
    // Nothing was recorded: get_LastError writes nothing at all.
    char text[8] = "keep";
    int code = 42;
    s.get_LastError(text, &code);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(code, 42);
    EXPECT_EQ(s.Close(), 0);
}

// Separates two local ports that are easy to confuse. m_szLocalAddress shows the ephemeral port
// the kernel gave this end, while get_LocalPort reads the address field that Connect filled with
// the server's port. Both host spellings must lead to the same text.
TEST(WinSocketConnect, LocalTextAndPortsAfterConnect) {
    Listener server;
    for (char* host : {kLoopback, kLocalhost}) {
        SCOPED_TRACE(host);
        winSocket s;
        ASSERT_EQ(s.Create(), 0);
        ASSERT_EQ(s.Connect(host, static_cast<UINT>(server.port())), 0);
        const int peer = server.accept_within(2000);
        ASSERT_GE(peer, 0);

        sockaddr_in local{};
        socklen_t length = sizeof local;
        // Asks the kernel directly, so the expected text does not depend on the class under test.
        getsockname(s.m_hSocket, reinterpret_cast<sockaddr*>(&local), &length);
        EXPECT_EQ(std::string(s.m_szLocalAddress),
                  "127.0.0.1:" + std::to_string(ntohs(local.sin_port)));
        int port = 0;
        EXPECT_EQ(s.get_LocalPort(&port), 0);
        EXPECT_EQ(port, server.port()); // the port connected to, as the address field holds it

        char ip[16] = {};
        EXPECT_EQ(s.get_RemoteIP(ip), 0);
        EXPECT_STREQ(ip, "127.0.0.1");
        int remote = 0;
        EXPECT_EQ(s.get_RemotePort(&remote), 0);
        EXPECT_EQ(remote, server.port());
        char name[64] = {};
        EXPECT_EQ(s.get_RemoteHost(name, sizeof name), 0);
        EXPECT_STREQ(name, "localhost");
        // "localhost" needs 10 bytes with its terminator, so 4 cannot hold it and the call is
        // refused rather than cutting the name short.
        char tiny[4] = {};
        EXPECT_EQ(s.get_RemoteHost(tiny, sizeof tiny), WINSOCKET_INVALID_ARGUMENT);

        EXPECT_EQ(s.Close(), 0);
        // Close also clears the address field: the query still succeeds but now gives 0.
        EXPECT_EQ(s.get_LocalPort(&port), 0);
        EXPECT_EQ(port, 0);
        ::close(peer);
    }
}

TEST(WinSocketConnect, FailuresRecordTextAndErrno) {
    Listener closed;
    const int port = closed.port();
    // The port was bound a moment ago and has no listener now, so the kernel answers a connect
    // with a refusal.
    closed.close_now();
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    EXPECT_EQ(s.Connect(kLoopback, static_cast<UINT>(port)), WINSOCKET_CALL_FAILED);
    int code = 0;
    EXPECT_EQ(last_error(s, &code), "connect() failed");
    EXPECT_EQ(code, ECONNREFUSED);

    // Not connected: the remote queries fail; only the ones with a text record it.
    char ip[16];
    EXPECT_EQ(s.get_RemoteIP(ip), WINSOCKET_CALL_FAILED);
    EXPECT_EQ(last_error(s, &code), "getpeername() failed");
    EXPECT_EQ(code, ENOTCONN);
    // Connects again just to put a known record in place. get_RemoteHost then fails without
    // changing it, unlike get_RemoteIP above, which recorded its own text.
    EXPECT_EQ(s.Connect(kLoopback, static_cast<UINT>(port)), WINSOCKET_CALL_FAILED);
    char name[64];
    EXPECT_EQ(s.get_RemoteHost(name, sizeof name), WINSOCKET_CALL_FAILED);
    EXPECT_EQ(last_error(s), "connect() failed");
    EXPECT_EQ(s.Close(), 0);
}

// A signal that interrupts a blocking connect does not stop the kernel's handshake: the
// call must wait for it, not report the connect as failed.
TEST(WinSocketConnect, InterruptedConnectStillCompletes) {
    Listener server;
    ::listen(server.fd(), 0); // one queued connection fills it: later handshakes wait
    // Takes the single place in the accept queue, so the connect under test blocks until a
    // connection is accepted.
    const int filler = connect_loopback(server.port());
    ASSERT_GE(filler, 0);
    struct sigaction action {};
    struct sigaction previous {};
    // An empty handler is enough to interrupt the call; with the default action SIGUSR1 would end
    // the test process.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the blocked connect returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    std::atomic<int> result{-1};
    std::thread connecting(
        [&] { result = s.Connect(kLoopback, static_cast<UINT>(server.port())); });
    // Gives the thread time to block inside connect before the signal is sent to that thread in
    // particular. The second pause lets the interrupted call go on waiting before the queue is
    // emptied.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pthread_kill(connecting.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int first = server.accept_within(2000); // room for the retried handshake
    connecting.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(result.load(), 0) << last_error(s);
    EXPECT_EQ(std::string(s.m_szLocalAddress).rfind("127.0.0.1:", 0), 0u);
    // The first accept returned the filler's connection. The one from the interrupted connect can
    // be queued only after that, when the kernel sends its handshake again, hence the longer wait.
    const int second = server.accept_within(3000);
    EXPECT_GE(second, 0);
    for (int fd : {filler, first, second})
        if (fd >= 0)
            ::close(fd);
    s.Close();
}

TEST(WinSocketClose, ClosedHandleIsNotClosedAgain) {
    winSocket s;
    EXPECT_EQ(s.m_hSocket, INVALID_SOCKET);
    // Never created: nothing to close, and descriptor 0 is left alone.
    EXPECT_EQ(s.Close(), WINSOCKET_CALL_FAILED);
    EXPECT_EQ(last_error(s), "closesocket() failed");
    // F_GETFD fails on a closed descriptor, so any result but -1 shows that it is still open.
    EXPECT_NE(fcntl(0, F_GETFD), -1);

    ASSERT_EQ(s.Create(), 0);
    const int fd = s.m_hSocket;
    EXPECT_EQ(s.Close(), 0);
    // Reopen so the number is reused; a second Close must not touch it.
    const int reused = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel hands out the lowest free number, so the new socket gets the one just closed.
    // Without this match the check below would prove nothing.
    ASSERT_EQ(reused, fd);
    // Close must forget the handle when it succeeds. If the old number stayed in the object, this
    // call would close a descriptor that now belongs to someone else.
    EXPECT_EQ(s.Close(), WINSOCKET_CALL_FAILED);
    EXPECT_NE(fcntl(reused, F_GETFD), -1);
    ::close(reused);
}

// Follows one connection through its life: listen, accept, send, both forms of receive, the peer's
// close and the failing send. The steps build on each other, since the stream's position and the
// error record carry over from one to the next.
TEST(WinSocketListen, ListenAcceptAndTransferBothWays) {
    winSocket listening;
    ASSERT_EQ(listening.Create(), 0);
    // Port 0 is refused by Bind; listen then takes an ephemeral port on every interface.
    ASSERT_EQ(listening.Listen(0, 4), 0);
    const std::string local = listening.m_szLocalAddress;
    ASSERT_EQ(local.rfind("0.0.0.0:", 0), 0u) << local;
    const int port = std::stoi(local.substr(8));

    const int client = connect_loopback(port);
    ASSERT_GE(client, 0);
    winSocket accepted;
    ASSERT_EQ(accepted.Accept(static_cast<UINT>(listening.m_hSocket)), 0);
    // An accepted socket keeps the listening port but has the concrete address the client reached,
    // not 0.0.0.0.
    EXPECT_EQ(std::string(accepted.m_szLocalAddress), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(accepted.m_peerAddr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    char hello[] = "hello";
    // Send reports success as 0, not as a byte count, so the bytes are checked at the other end.
    EXPECT_EQ(accepted.Send(hello, 5), 0);
    EXPECT_EQ(read_exact(client, 5), text_bytes("hello"));
    EXPECT_EQ(accepted.Send(static_cast<UINT>(accepted.m_hSocket), hello, 2), 0);
    EXPECT_EQ(read_exact(client, 2), text_bytes("he"));

    // Receive in full: 4 bytes then 6 arrive as two segments; the result is the last count.
    ASSERT_TRUE(write_all(client, text_bytes("abcd")));
    std::thread later([client] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        write_all(client, text_bytes("efghij"));
    });
    // One byte more than is received, so the text stays terminated for the string comparison.
    char buffer[11] = {};
    EXPECT_EQ(accepted.Receive(buffer, 10), 6);
    later.join();
    EXPECT_STREQ(buffer, "abcdefghij");
    EXPECT_EQ(accepted.Receive(buffer, 0), 0);

    // One receive takes what is there.
    ASSERT_TRUE(write_all(client, text_bytes("xyz")));
    std::memset(buffer, 0, sizeof buffer);
    // The overload with a socket argument makes a single receive: it asks for 10, gets the 3 bytes
    // present and returns 3, where the full form would wait for 7 more.
    EXPECT_EQ(accepted.Receive(static_cast<UINT>(accepted.m_hSocket), buffer, 10), 3);
    EXPECT_STREQ(buffer, "xyz");

    // The peer closes half-way through a full receive: a failure without a record.
    ASSERT_TRUE(write_all(client, text_bytes("12")));
    ::close(client);
    const std::string before = last_error(accepted);
    // Two of the five bytes arrive and then the stream ends. End of stream sets no errno, so the
    // earlier record must remain as it was.
    EXPECT_EQ(accepted.Receive(buffer, 5), WINSOCKET_CALL_FAILED);
    EXPECT_EQ(last_error(accepted), before);
    // For the single receive the same end of stream is a plain result of 0, not a failure.
    EXPECT_EQ(accepted.Receive(static_cast<UINT>(accepted.m_hSocket), buffer, 5), 0);

    // Sending after the peer is gone fails (and does not raise SIGPIPE).
    int code = 0;
    // The first send after the close can still succeed, because the kernel learns that the peer is
    // gone from the reply to it. The loop allows about 250 ms for that and stops at the first
    // failure.
    for (int i = 0; i < 50 && accepted.Send(hello, 5) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(last_error(accepted, &code), "send() failed");
    // Which of the two codes appears depends on whether the reset is already known when send is
    // called.
    EXPECT_TRUE(code == EPIPE || code == ECONNRESET) << code;

    EXPECT_EQ(accepted.Close(), 0);
    EXPECT_EQ(listening.Close(), 0);
}

TEST(WinSocketListen, GivenPortOnEveryInterface) {
    int port;
    {
        Listener probe; // a port that was free a moment ago
        // The probe's destructor at the end of this block frees the port, which must happen before
        // Listen binds it.
        port = probe.port();
    }
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.Listen(static_cast<UINT>(port), 5), 0);
    // With a nonzero port Listen binds by itself, without a prior Bind call, and the text shows
    // the wildcard address.
    EXPECT_EQ(std::string(s.m_szLocalAddress), "0.0.0.0:" + std::to_string(port));
    int local = 0;
    EXPECT_EQ(s.get_LocalPort(&local), 0);
    EXPECT_EQ(local, port);
    const int client = connect_loopback(port);
    EXPECT_GE(client, 0);
    ::close(client);
    s.Close();
}

TEST(WinSocketListen, BindFailureAndAcceptFailure) {
    winSocket first;
    ASSERT_EQ(first.Create(), 0);
    ASSERT_EQ(first.Listen(0, 1), 0);
    const int port = std::stoi(std::string(first.m_szLocalAddress).substr(8));
    winSocket second;
    ASSERT_EQ(second.Create(), 0);
    // The first socket holds this port on every interface, so a bind to it collides whatever
    // address is given.
    EXPECT_EQ(second.Bind(kLoopback, static_cast<UINT>(port)), WINSOCKET_CALL_FAILED);
    int code = 0;
    EXPECT_EQ(last_error(second, &code), "bind() failed");
    EXPECT_EQ(code, EADDRINUSE);
    // The address field holds what Bind was given: every interface, that port.
    EXPECT_EQ(second.m_sockAddr.sin_addr.s_addr, htonl(INADDR_ANY));
    int bound = 0;
    second.get_LocalPort(&bound);
    EXPECT_EQ(bound, port);

    winSocket acceptor;
    // The second socket is open but never started listening, and accept reports that as EINVAL.
    // The record lands in the accepting object, not in the one whose handle was passed.
    EXPECT_EQ(acceptor.Accept(static_cast<UINT>(second.m_hSocket)), WINSOCKET_CALL_FAILED);
    EXPECT_EQ(last_error(acceptor, &code), "accept() failed");
    EXPECT_EQ(code, EINVAL);
    second.Close();
    first.Close();
}

TEST(WinSocketListen, TakenPortFailsWithTheBindError) {
    winSocket first;
    ASSERT_EQ(first.Create(), 0);
    ASSERT_EQ(first.Listen(0, 1), 0);
    const int port = std::stoi(std::string(first.m_szLocalAddress).substr(8));
    winSocket second;
    ASSERT_EQ(second.Create(), 0);
    // listen() on the unbound socket would quietly pick another port and report success.
    EXPECT_EQ(second.Listen(static_cast<UINT>(port), 1), WINSOCKET_CALL_FAILED);
    int code = 0;
    EXPECT_EQ(last_error(second, &code), "bind() failed");
    EXPECT_EQ(code, EADDRINUSE);
    // The local text is filled after a successful listen, so a failed one leaves it empty.
    EXPECT_STREQ(second.m_szLocalAddress, "");
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(::getsockname(second.m_hSocket, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(bound.sin_port, 0) << "the socket must stay unbound, not listen elsewhere";
    second.Close();
    first.Close();
}

TEST(WinSocketTimeouts, ReceiveTimeoutEndsTheWait) {
    Listener server;
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    // Set before connecting; the options belong to the socket and still hold when Receive runs.
    // The send limit is different so that the two cannot be mistaken for each other.
    EXPECT_EQ(s.set_RecvTimeout(150), 0);
    EXPECT_EQ(s.set_SendTimeout(1500), 0);
    timeval limit{};
    socklen_t length = sizeof limit;
    getsockopt(s.m_hSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, &length);
    // 1500 ms splits into 1 second and 500000 microseconds.
    EXPECT_EQ(limit.tv_sec, 1);
    EXPECT_EQ(limit.tv_usec, 500000);

    ASSERT_EQ(s.Connect(kLoopback, static_cast<UINT>(server.port())), 0);
    // The peer is accepted but sends nothing, so only the 150 ms limit can end the receive.
    const int peer = server.accept_within(2000);
    const auto start = std::chrono::steady_clock::now();
    char buffer[4];
    EXPECT_EQ(s.Receive(buffer, 4), WINSOCKET_CALL_FAILED);
    // A wide margin over 150 ms: it tells a working limit from an endless wait without failing on
    // a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    int code = 0;
    EXPECT_EQ(last_error(s, &code), "recv() failed");
    // The socket is still blocking; EAGAIN is also how recv reports an expired receive timeout.
    EXPECT_EQ(code, EAGAIN);
    ::close(peer);
    s.Close();

    // A socket that was never created passes the argument check, and the failure comes from the
    // system call on the invalid handle.
    winSocket none;
    EXPECT_EQ(none.set_RecvTimeout(10), WINSOCKET_CALL_FAILED);
    EXPECT_EQ(last_error(none, &code), "setsockopt() failed.");
    EXPECT_EQ(code, EBADF);
}

TEST(WinSocketText, DottedQuadTakesTheLowestByteFirst) {
    winSocket s;
    // In 0x0302010A the lowest byte is 0x0A, then 0x01, 0x02 and 0x03, giving 10.1.2.3. The last
    // row ties this to in_addr, whose value on a little-endian machine has the first number in its
    // lowest byte.
    const struct {
        unsigned long address;
        const char* text;
    } cases[] = {
        {0x0302010AUL, "10.1.2.3"},
        {0UL, "0.0.0.0"},
        {0xFFFFFFFFUL, "255.255.255.255"},
        {static_cast<unsigned long>(ipv4("192.168.0.254")), "192.168.0.254"},
    };
    for (const auto& c : cases) {
        char text[16] = {};
        s.longToDottedQuad(c.address, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(WinSocketText, LocalHostNameAndAddress) {
    // Only where the hosts file answers, so that no name server is asked.
    char host[256] = {};
    // One byte is held back because a name that is cut short may come without a terminator; the
    // zeroed last byte supplies it.
    gethostname(host, sizeof host - 1);
    std::string official;
    std::vector<in_addr> addresses;
    FILE* hosts = fopen("/etc/hosts", "r");
    bool listed = false;
    if (hosts) {
        char line[512];
        // A line counts when it contains the name anywhere and does not start with a hash sign.
        // This is a rough filter for skipping the test, not a parser of the hosts format.
        while (fgets(line, sizeof line, hosts))
            if (line[0] != '#' && std::strstr(line, host))
                listed = true;
        fclose(hosts);
    }
    if (!listed)
        GTEST_SKIP() << "host name " << host << " is not in /etc/hosts";

    winSocket s;
    char name[256];
    // Filled with a nonzero byte first, so a zero found after the name's terminator must have been
    // written by the call.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(s.get_LocalHost(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_EQ(name[std::strlen(name) + 1], 0); // zero-filled beyond the name
    // One byte has room for the terminator alone, so no name can fit.
    char tiny[1];
    EXPECT_EQ(s.get_LocalHost(tiny, 1), WINSOCKET_INVALID_ARGUMENT);

    char ip[64];
    // The buffer holds no terminator beforehand, so the address parses only if the call wrote one.
    std::memset(ip, 'x', sizeof ip);
    ASSERT_EQ(winSocket::get_LocalIP(ip), 0);
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, ip, &parsed), 1) << ip;
}

// Checks that copying takes over both the error record and the handle. The handle is copied as a
// number, not duplicated, so closing one copy closes the socket for the other as well.
TEST(WinSocketCopy, CopiesShareTheSocket) {
    winSocket a;
    ASSERT_EQ(a.Create(), 0);
    a.Close(); // records nothing, but gives a known state
    winSocket b;
    // A Close on a socket never created fails and leaves a known text, which the assignment must
    // carry over to c.
    EXPECT_EQ(b.Close(), WINSOCKET_CALL_FAILED);
    winSocket c;
    c = b;
    EXPECT_EQ(last_error(c), "closesocket() failed");
    ASSERT_EQ(a.Create(), 0);
    winSocket d(a);
    EXPECT_EQ(d.m_hSocket, a.m_hSocket);
    EXPECT_EQ(d.Close(), 0);
}

// --- asynchronous select -------------------------------------------------------------------

namespace {

// One message as the handler got it, with the event and error already unpacked from lparam so that
// tests can compare them directly.
struct Notification {
    UINT message;
    WPARAM socket;
    int event;
    int error;
};

// Collects the messages a window surface's handler receives on the poller thread.
class Inbox {
  public:
    Inbox() {
        window_ = VyCreateWindowSurface(4, 4);
        // Registers this object's address as the context, so an Inbox must stay where it is; the
        // destructor destroys the window surface that refers to it.
        VySetMessageHandler(window_, &Inbox::handle, this);
    }
    ~Inbox() { VyDestroyWindowSurface(window_); }
    HWND window() const { return window_; }

    // Waits for a notification of this event on this socket; false after the time limit.
    bool wait_for(int fd, int event, int* error = nullptr, int milliseconds = 3000) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition looks through everything stored so far, so a notification that came before
        // the call counts too. Nothing is removed: waiting twice for the same event returns at
        // once the second time unless take() ran in between.
        const bool found = arrived_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            for (const Notification& n : seen_)
                if (n.socket == static_cast<WPARAM>(fd) && n.event == event)
                    return true;
            return false;
        });
        // Still under the lock. When several entries match, the error of the latest one is
        // returned.
        if (found && error)
            for (const Notification& n : seen_)
                if (n.socket == static_cast<WPARAM>(fd) && n.event == event)
                    *error = n.error;
        return found;
    }
    std::vector<Notification> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Empties the list in the same locked step, so a later take() or count() covers only what
        // arrived after this one.
        return std::exchange(seen_, {});
    }
    int count(int event) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const Notification& item : seen_)
            n += item.event == event;
        return n;
    }
    // Runs on the delivering thread, which reads it without the mutex, so set it before
    // asyncSelect can start notifications.
    std::function<void(const Notification&)> on_message;

  private:
    // Static because the handler is a plain function with a context pointer. The event is in the
    // low half of lparam and the error in the high half, as the two macros unpack them.
    static void handle(void* context, HWND, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = static_cast<Inbox*>(context);
        const Notification n{message, wparam, WSAGETSELECTEVENT(lparam), WSAGETSELECTERROR(lparam)};
        // Called before the mutex is taken and before the entry is stored. A callback may
        // therefore use the inbox's own methods, and once wait_for has seen a notification, its
        // callback has finished.
        if (self->on_message)
            self->on_message(n);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->seen_.push_back(n);
        self->arrived_.notify_all();
    }

    HWND window_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Notification> seen_;
};

// Nonzero, because asyncSelect refuses message 0.
constexpr UINT kMessage = 0x0400 + 7;

} // namespace

TEST(WinSocketAsync, RefusesBadArguments) {
    Inbox inbox;
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    // A window handle that was valid once: a destroyed surface must be refused just as a null one
    // is.
    HWND gone = VyCreateWindowSurface(2, 2);
    VyDestroyWindowSurface(gone);
    EXPECT_EQ(s.asyncSelect(gone, kMessage, FD_READ), WINSOCKET_INVALID_ARGUMENT);
    EXPECT_EQ(s.asyncSelect(inbox.window(), 0, FD_READ), WINSOCKET_INVALID_ARGUMENT);
    EXPECT_EQ(s.asyncSelect(inbox.window(), kMessage, 0), WINSOCKET_INVALID_ARGUMENT);
    // Still blocking: refused calls change nothing.
    EXPECT_EQ(fcntl(s.m_hSocket, F_GETFL) & O_NONBLOCK, 0);
    s.Close();

    winSocket none;
    // The arguments are good here, so this gets past the checks and fails on the handle, with a
    // record.
    EXPECT_EQ(none.asyncSelect(inbox.window(), kMessage, FD_READ), WINSOCKET_CALL_FAILED);
    int code = 0;
    EXPECT_EQ(last_error(none, &code), "WSAAsyncSelect() failed");
    EXPECT_EQ(code, EBADF);
}

// Walks one socket through connect, write, read and close, and checks the re-enabling rule: after
// an FD_READ no further one comes until a receive is made, and then only if data is left.
TEST(WinSocketAsync, ConnectWriteReadAndCloseAreNotified) {
    Inbox inbox;
    Listener server;
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    // Selected before connecting, so that the connect's own completion is notified. The call also
    // makes the socket non-blocking.
    ASSERT_EQ(s.asyncSelect(inbox.window(), kMessage, FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE),
              0);
    EXPECT_NE(fcntl(s.m_hSocket, F_GETFL) & O_NONBLOCK, 0);
    // A non-blocking connect reports that it is under way, as the window-message form does.
    int code = 0;
    // On loopback the connect may finish at once, so a result of 0 is accepted as well.
    if (s.Connect(kLoopback, static_cast<UINT>(server.port())) != 0) {
        last_error(s, &code);
        EXPECT_EQ(code, EINPROGRESS);
    }
    // Starts at a value no successful connect reports, so the 0 checked below must come from the
    // notification.
    int error = -1;
    ASSERT_TRUE(inbox.wait_for(s.m_hSocket, FD_CONNECT, &error));
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(inbox.wait_for(s.m_hSocket, FD_WRITE));
    const int peer = server.accept_within(2000);
    ASSERT_GE(peer, 0);

    ASSERT_TRUE(write_all(peer, text_bytes("ping")));
    ASSERT_TRUE(inbox.wait_for(s.m_hSocket, FD_READ));
    // Not read yet: more data brings no second FD_READ until a receive re-enables it.
    ASSERT_TRUE(write_all(peer, text_bytes("more")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(inbox.count(FD_READ), 1);
    char buffer[8] = {};
    // "ping" and "more" put 8 bytes in the stream. This takes 4, and the 4 left over cause the
    // second FD_READ.
    EXPECT_EQ(s.Receive(static_cast<UINT>(s.m_hSocket), buffer, 4), 4);
    // Data is left, so the receive brings another FD_READ.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(inbox.count(FD_READ), 2);
    EXPECT_EQ(s.Receive(static_cast<UINT>(s.m_hSocket), buffer, 8), 4);
    // Nothing left now: receiving brings no more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(inbox.count(FD_READ), 2);
    // On a non-blocking socket an empty stream is an error with EAGAIN, while 0 would mean that
    // the peer has closed.
    EXPECT_EQ(s.Receive(static_cast<UINT>(s.m_hSocket), buffer, 8), WINSOCKET_CALL_FAILED);
    last_error(s, &code);
    EXPECT_EQ(code, EAGAIN);

    ::close(peer);
    ASSERT_TRUE(inbox.wait_for(s.m_hSocket, FD_CLOSE, &error));
    EXPECT_EQ(error, 0);

    // Each with the message and socket as registered; FD_CONNECT first, FD_CLOSE last.
    const std::vector<Notification> all = inbox.take();
    // Stops the test before the indexing below if the list is too short.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all.front().event, FD_CONNECT);
    EXPECT_EQ(all[1].event, FD_WRITE);
    EXPECT_EQ(all.back().event, FD_CLOSE);
    for (const Notification& n : all) {
        EXPECT_EQ(n.message, kMessage);
        EXPECT_EQ(n.socket, static_cast<WPARAM>(s.m_hSocket));
    }
    s.Close();
}

TEST(WinSocketAsync, RefusedConnectCarriesItsError) {
    Inbox inbox;
    Listener closed;
    const int port = closed.port();
    closed.close_now();
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.asyncSelect(inbox.window(), kMessage, FD_CONNECT | FD_WRITE), 0);
    // The result is not checked: a connect still under way and a refused one both come back as
    // failures, and the outcome is read from FD_CONNECT.
    s.Connect(kLoopback, static_cast<UINT>(port));
    int error = 0;
    ASSERT_TRUE(inbox.wait_for(s.m_hSocket, FD_CONNECT, &error));
    EXPECT_EQ(error, ECONNREFUSED);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A failed connect also makes the descriptor ready for writing at system level, but that must
    // not turn into FD_WRITE.
    EXPECT_EQ(inbox.count(FD_WRITE), 0);
    s.Close();
}

TEST(WinSocketAsync, OnlyTheChosenEventsArrive) {
    Inbox inbox;
    Listener server;
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.Connect(kLoopback, static_cast<UINT>(server.port())), 0);
    const int peer = server.accept_within(2000);
    // Selected after a blocking connect, and for FD_CLOSE alone. The data is never read, so this
    // also shows that unread bytes do not hold FD_CLOSE back when FD_READ was not chosen.
    ASSERT_EQ(s.asyncSelect(inbox.window(), kMessage, FD_CLOSE), 0);
    ASSERT_TRUE(write_all(peer, text_bytes("data")));
    ::close(peer);
    ASSERT_TRUE(inbox.wait_for(s.m_hSocket, FD_CLOSE));
    for (const Notification& n : inbox.take())
        EXPECT_EQ(n.event, FD_CLOSE);
    s.Close();
}

TEST(WinSocketAsync, AcceptIsNotifiedAndReenabledByAccept) {
    Inbox inbox;
    winSocket listening;
    ASSERT_EQ(listening.Create(), 0);
    ASSERT_EQ(listening.Listen(0, 4), 0);
    const int port = std::stoi(std::string(listening.m_szLocalAddress).substr(8));
    // FD_READ is chosen as well to show that a waiting connection on a listening socket is
    // reported as FD_ACCEPT and not as readable data.
    ASSERT_EQ(listening.asyncSelect(inbox.window(), kMessage, FD_ACCEPT | FD_READ), 0);

    const int first = connect_loopback(port);
    const int second = connect_loopback(port);
    ASSERT_TRUE(inbox.wait_for(listening.m_hSocket, FD_ACCEPT));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Two connections are queued, yet one notification has come: the next is held until an accept
    // is made, just as FD_READ is held until a receive.
    EXPECT_EQ(inbox.count(FD_ACCEPT), 1);
    winSocket a;
    ASSERT_EQ(a.Accept(static_cast<UINT>(listening.m_hSocket)), 0);
    // One connection still waits, so accepting brings the next FD_ACCEPT.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(inbox.count(FD_ACCEPT), 2);
    EXPECT_EQ(inbox.count(FD_READ), 0);
    winSocket b;
    ASSERT_EQ(b.Accept(static_cast<UINT>(listening.m_hSocket)), 0);
    a.Close();
    b.Close();
    ::close(first);
    ::close(second);
    listening.Close();
}

TEST(WinSocketAsync, ClosingTakesTheSocketOutOfThePoller) {
    Inbox inbox;
    Listener server;
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.Connect(kLoopback, static_cast<UINT>(server.port())), 0);
    const int peer = server.accept_within(2000);
    ASSERT_EQ(s.asyncSelect(inbox.window(), kMessage, FD_READ | FD_CLOSE), 0);
    const int fd = s.m_hSocket;
    EXPECT_EQ(s.Close(), 0);
    // Drops anything delivered before the close, so the final check covers the new socket alone.
    inbox.take();
    // A new socket that happens to get the same number is not watched.
    winSocket again;
    ASSERT_EQ(again.Create(), 0);
    // The case depends on the number being reused, which the lowest-free-number rule gives while
    // the other descriptors stay open.
    ASSERT_EQ(again.m_hSocket, fd);
    ASSERT_EQ(again.Connect(kLoopback, static_cast<UINT>(server.port())), 0);
    const int peer2 = server.accept_within(2000);
    // The byte and the close that follows would raise FD_READ and FD_CLOSE if the old registration
    // still applied to this number.
    write_all(peer2, text_bytes("x"));
    ::close(peer);
    ::close(peer2);
    // Nothing is expected, so there is no event to wait for; the pause gives a wrong notification
    // time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(inbox.take().empty());
    again.Close();
}

// The host may close the handle itself, as closesocket on the public handle allows; the
// number that comes back for a new socket must still be selectable.
TEST(WinSocketAsync, NumberClosedOutsideCloseCanBeSelectedAgain) {
    Inbox inbox;
    Listener server;
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.asyncSelect(inbox.window(), kMessage, FD_READ), 0);
    const int fd = s.m_hSocket;
    ::close(fd);

    winSocket again;
    ASSERT_EQ(again.Create(), 0);
    ASSERT_EQ(again.m_hSocket, fd);
    ASSERT_EQ(again.Connect(kLoopback, static_cast<UINT>(server.port())), 0);
    const int peer = server.accept_within(2000);
    ASSERT_GE(peer, 0);
    // The library was not told about the close above, so a registration under this number may
    // remain from the first socket. It must not make the new selection fail or swallow its events.
    ASSERT_EQ(again.asyncSelect(inbox.window(), kMessage, FD_READ), 0) << last_error(again);
    write_all(peer, text_bytes("x"));
    EXPECT_TRUE(inbox.wait_for(fd, FD_READ));
    ::close(peer);
    again.Close();
}

TEST(WinSocketAsync, HandlerMayCloseItsSocket) {
    Inbox inbox;
    Listener server;
    winSocket s;
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.Connect(kLoopback, static_cast<UINT>(server.port())), 0);
    const int peer = server.accept_within(2000);
    // Saved now because Close resets m_hSocket, while the notification still carries the old
    // number.
    const int fd = s.m_hSocket;
    std::atomic<int> closed{0};
    inbox.on_message = [&](const Notification& n) {
        // Close is called from inside the delivery itself, so it must not wait for that delivery
        // to end. The counter keeps a second FD_READ from closing again and lets the test show
        // that there was none.
        if (n.event == FD_READ && closed.fetch_add(1) == 0) {
            EXPECT_EQ(s.Close(), 0);
        }
    };
    ASSERT_EQ(s.asyncSelect(inbox.window(), kMessage, FD_READ | FD_CLOSE), 0);
    write_all(peer, text_bytes("bye"));
    ::close(peer); // FD_READ and FD_CLOSE together: the second is dropped after the close
    // The entry is stored after the callback returns, so the close is complete by the time this
    // wait succeeds.
    ASSERT_TRUE(inbox.wait_for(fd, FD_READ));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(inbox.count(FD_CLOSE), 0);
    EXPECT_EQ(closed.load(), 1);
    // The callback refers to s and closed, which are destroyed before inbox because they were
    // declared after it.
    inbox.on_message = nullptr;
}
