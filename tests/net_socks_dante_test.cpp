// SOCKS client against a real proxy (danted) on loopback: CONNECT through SOCKS4 and SOCKS5,
// username/password, and BIND with its second reply. The fixture runs two proxy instances.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "net/net_test_util.h"
#include "vyrel/winsocket.h"

using namespace nettest;

namespace {

const std::string kNetDir = std::string(VYREL_SOURCE_DIR) + "/tests/net";

// A file that cannot be opened yields an empty string, not an error, so a missing settings file
// looks like one with no settings.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits each line at its first '=', so "password=a=b" gives the key "password" and the value
// "a=b". Spaces are kept on both sides, and a repeated key takes the last value.
std::map<std::string, std::string> read_settings(const std::string& path) {
    std::map<std::string, std::string> settings;
    std::istringstream lines(read_file(path));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

// The first path that is executable wins. An empty result makes the suite skip instead of fail.
std::string find_danted() {
    for (const char* path : {"/usr/sbin/danted", "/usr/local/sbin/danted", "/usr/bin/danted"})
        if (access(path, X_OK) == 0)
            return path;
    return {};
}

// The probe listener goes out of scope on return, which leaves its port number for the caller to
// use.
int free_loopback_port() {
    Listener probe;
    return probe.port();
}

// Readiness check: a completed connect is enough, and the connection is closed at once without
// sending a byte.
bool port_accepts(int port) {
    const int fd = connect_loopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// One danted in the foreground, configured from a template; SIGTERM to it stops its children.
class Danted {
  public:
    // Fills in the template, launches the proxy and returns true once its port accepts
    // connections. On a timeout pid_ stays set, so stop() must still be called after a failed
    // start.
    bool start(const std::string& binary, const std::string& config_template,
               const std::string& directory, const std::string& name) {
        port_ = free_loopback_port();
        std::string config = read_file(config_template);
        const std::string port = std::to_string(port_);
        // Replaces every placeholder; 6 is the length of "@PORT@". The inserted digits can never
        // form the placeholder again, so the loop ends.
        for (size_t at; (at = config.find("@PORT@")) != std::string::npos;)
            config.replace(at, 6, port);
        const std::string config_path = directory + "/" + name + ".conf";
        const std::string pid_path = directory + "/" + name + ".pid";
        log_path_ = directory + "/" + name + ".log";
        // The temporary stream is destroyed at the end of this statement, so the configuration is
        // flushed and closed before the child can read it.
        std::ofstream(config_path) << config;
        pid_ = fork();
        if (pid_ == 0) {
            // Should the test die, the proxy goes with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Redirects the child's stderr to the file that log() reads back, so a failed start
            // can be reported with the proxy's own messages.
            FILE* log = freopen(log_path_.c_str(), "w", stderr);
            (void)log;
            execl(binary.c_str(), binary.c_str(), "-f", config_path.c_str(), "-p", pid_path.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process, and the parent sees the exit as a failed start.
            _exit(127);
        }
        if (pid_ < 0)
            return false;
        // Up to 100 tries with 50 ms pauses, roughly 5 seconds in all.
        for (int i = 0; i < 100; ++i) {
            if (port_accepts(port_))
                return true;
            int status = 0;
            // The child has exited and is now reaped. Clearing pid_ keeps stop() from signalling a
            // process number the system may have reused.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stop() {
        // Also guards kill(): a pid of -1 would address every process the test may signal, and 0
        // its whole process group.
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        // Allows about 3 seconds (60 pauses of 50 ms) for an orderly exit before SIGKILL. Each
        // path reaps the child, so no zombie stays behind.
        for (int i = 0; i < 60; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    int port() const { return port_; }
    std::string log() const { return read_file(log_path_); }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string log_path_;
};

bool create_proxy_user(const std::string& user, const std::string& password) {
    const std::string command = "sh '" + kNetDir + "/create-proxy-user.sh' '" + user + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return false;
    // The password goes through the script's standard input, which keeps it out of the command
    // line.
    fprintf(pipe, "%s\n", password.c_str());
    // pclose waits for the script and returns its status, so only an exit code of 0 counts as
    // success.
    return pclose(pipe) == 0;
}

// Answers every connection with a greeting, then echoes what it receives.
class EchoServer {
  public:
    static constexpr const char* kGreeting = "220 echo ready\r\n";
    EchoServer() {
        // The thread starts in the constructor body, after all members are initialized, because it
        // uses listener_ and connection_. It serves one connection only, so each exchange needs
        // its own server.
        thread_ = std::thread([this] {
            const int fd = listener_.accept_within(5000);
            if (fd < 0)
                return;
            // Published so that the destructor, on another thread, can shut the connection down
            // and wake a blocked recv.
            connection_.store(fd);
            write_all(fd, text_bytes(kGreeting));
            uint8_t chunk[256];
            for (;;) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0 || !write_all(fd, Bytes(chunk, chunk + n)))
                    break;
            }
            ::close(fd);
        });
    }
    ~EchoServer() {
        // The proxy keeps its side open until the client goes: end the echo loop now.
        if (const int fd = connection_.load(); fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        listener_.close_now();
        if (thread_.joinable())
            thread_.join();
    }
    int port() const { return listener_.port(); }

  private:
    Listener listener_;
    // Stays -1 until a client is accepted, which tells the destructor there is no connection to
    // shut down.
    std::atomic<int> connection_{-1};
    std::thread thread_;
};

// Shuts a socket down if a wait on it outlives the limit, so PostBind cannot hang a test.
class Watchdog {
  public:
    Watchdog(int fd, int milliseconds) {
        thread_ = std::thread([this, fd, milliseconds] {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate covers a cancellation that comes before the wait starts, when the
            // notification alone would be lost. The result is false only if the limit passes with
            // cancelled_ still unset. Shutdown wakes the blocked call but leaves the descriptor
            // open for its owner to close.
            if (!done_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return cancelled_; }))
                ::shutdown(fd, SHUT_RDWR);
        });
    }
    ~Watchdog() {
        {
            // The flag is set under the mutex so the waiting thread cannot miss it between testing
            // the predicate and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool cancelled_ = false;
    std::thread thread_;
};

// Has static lifetime, so the pointer stored in a request stays valid after the helper that built
// it returns.
char kProxyHost[] = "127.0.0.1";

// Data both ways: the destination's first bytes, then an echo.
void expect_echo(winSocket& socket) {
    const std::string greeting = EchoServer::kGreeting;
    char got[64] = {};
    ASSERT_GT(socket.Receive(got, static_cast<int>(greeting.size())), 0);
    EXPECT_EQ(std::string(got), greeting);
    char ping[] = "ping through the proxy";
    ASSERT_EQ(socket.Send(ping, sizeof ping - 1), 0);
    // Zeroed again so the echoed text is terminated and nothing of the greeting can remain behind
    // it.
    std::memset(got, 0, sizeof got);
    ASSERT_GT(socket.Receive(got, sizeof ping - 1), 0);
    EXPECT_STREQ(got, ping);
}

} // namespace

// Set-up has three separate outcomes: skip_reason_ skips every test, failure_ fails every test,
// and auth_reason_ skips only the tests that need the username/password proxy.
class DantedProxy : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string binary = find_danted();
        if (binary.empty()) {
            skip_reason_ = "danted (Debian package dante-server) is not installed";
            return;
        }
        char pattern[] = "/tmp/vyrel-danted-XXXXXX";
        if (!mkdtemp(pattern)) {
            skip_reason_ = "cannot make a temporary directory";
            return;
        }
        directory_ = pattern;
        open_ = new Danted;
        if (!open_->start(binary, kNetDir + "/danted-none.conf.in", directory_, "none"))
            failure_ = "danted did not start:\n" + open_->log();

        if (geteuid() != 0) {
            auth_reason_ = "needs root: the username/password proxy reads the shadow file and "
                           "the test user must be created";
            return;
        }
        const auto settings = read_settings(kNetDir + "/proxy-user.conf");
        user_ = settings.count("user") ? settings.at("user") : "";
        password_ = settings.count("password") ? settings.at("password") : "";
        if (user_.empty() || password_.empty() || !create_proxy_user(user_, password_)) {
            auth_reason_ = "could not create the test user";
            return;
        }
        auth_ = new Danted;
        if (!auth_->start(binary, kNetDir + "/danted-username.conf.in", directory_, "username"))
            failure_ = "danted (username) did not start:\n" + auth_->log();
    }

    static void TearDownTestSuite() {
        // Iterates over the addresses of the pointers so each can be reset to null. A proxy that
        // was never created is still null and is passed over.
        for (Danted** proxy : {&open_, &auth_}) {
            if (*proxy) {
                (*proxy)->stop();
                delete *proxy;
                *proxy = nullptr;
            }
        }
        // rmdir removes only an empty directory, so the files go first. Unlinking one that was
        // never written fails harmlessly.
        if (!directory_.empty()) {
            for (const char* name : {"none", "username"})
                for (const char* suffix : {".conf", ".pid", ".log"})
                    unlink((directory_ + "/" + name + suffix).c_str());
            rmdir(directory_.c_str());
        }
    }

    void SetUp() override {
        if (!skip_reason_.empty())
            GTEST_SKIP() << skip_reason_;
        // Installed but not running is a fault of the set-up, not a reason to skip.
        ASSERT_TRUE(failure_.empty()) << failure_;
        open_client();
    }
    // Runs after a skipped or failed SetUp too, when no socket may have been created.
    void TearDown() override { client_.Close(); }

    // A fresh socket with bounded waits, for the start of each exchange.
    void open_client() {
        ASSERT_EQ(client_.Create(), 0);
        client_.set_RecvTimeout(4000);
        client_.set_SendTimeout(4000);
    }

    static bool auth_missing() { return !auth_reason_.empty() || !auth_; }

    // Value initialization leaves hasCredentials at 0, so a request carries no login unless
    // with_credentials is called. The proxy port is in host byte order, but the destination
    // address and port are in network order: port 9 is stored as 0x0900 on a little-endian
    // machine.
    tagPROXYCONNECTSTRUCT connect_request(int kind, int proxy_port, int destination_port) {
        tagPROXYCONNECTSTRUCT request{};
        request.kind = kind;
        request.proxyPort = proxy_port;
        request.destinationAddress = htonl(INADDR_LOOPBACK);
        request.destinationPort = htons(static_cast<uint16_t>(destination_port));
        request.proxyHost = kProxyHost;
        return request;
    }

    // Stores pointers, not copies. The password may be a temporary such as password_ + "-wrong",
    // so it is kept in password_buffer_, which must not change while the request is in use.
    void with_credentials(tagSOCKS5AUTHSTRUCT& credentials, uint8_t& has,
                          const std::string& password) {
        password_buffer_ = password;
        credentials.userName = user_.data();
        credentials.userNameLength = static_cast<int>(user_.size());
        credentials.password = password_buffer_.data();
        credentials.passwordLength = static_cast<int>(password_buffer_.size());
        has = 1;
    }

    // BIND, then a peer of the test connects to the bound port from 127.0.0.1.
    void bind_and_connect_peer(int kind, int proxy_port, uint32_t expected, bool credentials,
                               int second_result) {
        tagPROXYBINDSTRUCT request{};
        request.kind = kind;
        request.address = expected;
        request.port = htons(9);
        request.proxyPort = proxy_port;
        request.proxyHost = kProxyHost;
        if (credentials)
            with_credentials(request.credentials, request.hasCredentials, password_);
        // A result of 7 means the first reply arrived; boundPort then holds the port on which the
        // proxy waits for the peer.
        ASSERT_EQ(client_.PrepareBind(&request), 7);
        ASSERT_GT(request.boundPort, 0);

        // The peer connects before PostBind is called, because both run on this thread and
        // PostBind waits for the reply that this connection triggers.
        const int peer = connect_loopback(request.boundPort);
        ASSERT_GE(peer, 0);
        {
            // The inner block cancels the watchdog as soon as PostBind returns, so it cannot cut
            // off the data exchange below.
            Watchdog limit(client_.m_hSocket, 5000);
            EXPECT_EQ(client_.PostBind(kind), second_result);
        }
        if (second_result == 1) {
            ASSERT_TRUE(write_all(peer, text_bytes("from peer")));
            char got[16] = {};
            ASSERT_GT(client_.Receive(got, 9), 0);
            EXPECT_STREQ(got, "from peer");
            char back[] = "to peer";
            ASSERT_EQ(client_.Send(back, 7), 0);
            EXPECT_EQ(read_exact(peer, 7), text_bytes("to peer"));
        }
        ::close(peer);
    }

    winSocketEx client_;
    std::string password_buffer_;

    // Static because the framework builds a new fixture object for each test, while the proxies
    // and set-up results are shared by the suite.
    static inline Danted* open_ = nullptr;
    static inline Danted* auth_ = nullptr;
    static inline std::string directory_;
    static inline std::string skip_reason_;
    static inline std::string failure_;
    static inline std::string auth_reason_;
    static inline std::string user_;
    static inline std::string password_;
};

// SOCKS4, and SOCKS5 without authentication.
TEST_F(DantedProxy, ConnectCarriesDataBothWays) {
    // Kind 1 is SOCKS4 and kind 0 is SOCKS5. Both return 17 on success and differ only in the
    // reply text.
    const struct {
        int kind;
        const char* text;
    } cases[] = {{1, "Operation successful."}, {0, "Action succeeded."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EchoServer echo;
        auto request = connect_request(c.kind, open_->port(), echo.port());
        ASSERT_EQ(client_.ProxyConnect(&request), 17);
        EXPECT_STREQ(request.replyText, c.text);
        expect_echo(client_);
        client_.Close();
        open_client();
    }
}

// The listener supplies a port number and is closed before the request, so nothing answers there.
// The proxy itself is reachable, and the refusal comes back in its reply.
TEST_F(DantedProxy, Socks5RefusedDestination) {
    Listener closed;
    const int port = closed.port();
    closed.close_now();
    auto request = connect_request(0, open_->port(), port);
    EXPECT_EQ(client_.ProxyConnect(&request), 13);
    EXPECT_STREQ(request.replyText, "Connection is refused.");
}

TEST_F(DantedProxy, Socks5UsernamePassword) {
    if (auth_missing())
        GTEST_SKIP() << auth_reason_;
    EchoServer echo;
    auto request = connect_request(0, auth_->port(), echo.port());
    with_credentials(request.credentials, request.hasCredentials, password_);
    ASSERT_EQ(client_.ProxyConnect(&request), 17);
    expect_echo(client_);
}

// Both attempts end during authentication, so destination port 9 is never contacted. A rejected
// password gives 4; having no acceptable method gives 1.
TEST_F(DantedProxy, Socks5WrongPasswordOrNoneAtAll) {
    if (auth_missing())
        GTEST_SKIP() << auth_reason_;
    {
        auto request = connect_request(0, auth_->port(), 9);
        with_credentials(request.credentials, request.hasCredentials, password_ + "-wrong");
        EXPECT_EQ(client_.ProxyConnect(&request), 4);
    }
    client_.Close();
    open_client();
    {
        // Only "no authentication" is offered without credentials: the proxy accepts none.
        auto request = connect_request(0, auth_->port(), 9);
        EXPECT_EQ(client_.ProxyConnect(&request), 1);
    }
}

TEST_F(DantedProxy, Socks4BindSecondReplyWhenThePeerConnects) {
    bind_and_connect_peer(1, open_->port(), htonl(INADDR_LOOPBACK), false, 1);
}

TEST_F(DantedProxy, Socks5BindSecondReplyWhenThePeerConnects) {
    bind_and_connect_peer(0, open_->port(), htonl(INADDR_LOOPBACK), false, 1);
}

TEST_F(DantedProxy, Socks5BindWithUsernamePassword) {
    if (auth_missing())
        GTEST_SKIP() << auth_reason_;
    bind_and_connect_peer(0, auth_->port(), htonl(INADDR_LOOPBACK), true, 1);
}

// The request names 127.0.0.2, the peer comes from 127.0.0.1: the second reply rejects it.
TEST_F(DantedProxy, BindRejectsAPeerFromAnotherAddress) {
    // With an expected result of 0 the helper skips the data exchange. Each round ends with a
    // fresh socket, since the used one cannot start another exchange.
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        bind_and_connect_peer(kind, open_->port(), ipv4("127.0.0.2"), false, 0);
        client_.Close();
        open_client();
    }
}
