// SOCKS client against a scripted loopback proxy: exact bytes, every reply code, broken replies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "net/net_test_util.h"
#include "vyrel/winsocket.h"

using namespace nettest;

namespace {

// Runs winSocketEx through SOCKS4 and SOCKS5 handshakes against a FakeProxy that follows a fixed
// script, and checks the bytes sent, the result number and the fields written back. The helpers
// build a request and the expected wire bytes, each case adds a list of steps, and a Client opens
// the socket that talks to the proxy's port. Kind 1 selects SOCKS4 and kind 0 SOCKS5. ProxyConnect
// covers the connect path, while PrepareBind and then PostBind read the first and second replies
// of a bind, in that order on one socket. The result numbers of ProxyConnect and PrepareBind are
// separate sets: success is 17 for the first and 7 for the second.
char kLoopback[] = "127.0.0.1";
char kUser[] = "user";
char kPassword[] = "secret";

// Destination 10.0.0.1:80 as the examples use: never contacted, the fake proxy only answers.
tagPROXYCONNECTSTRUCT connect_request(int kind, int proxy_port, bool credentials = false) {
    // Value-initialized, so hasCredentials stays 0 unless the caller asks for credentials, and a
    // field not set here starts at zero.
    tagPROXYCONNECTSTRUCT request{};
    request.kind = kind;
    request.proxyPort = proxy_port;
    request.destinationAddress = ipv4("10.0.0.1");
    // The destination port is stored in network byte order and goes out as 00 50, while proxyPort
    // above is stored just as it was given.
    request.destinationPort = htons(80);
    // The request holds a pointer to a namespace-scope array, so it stays valid after the struct
    // is returned by value.
    request.proxyHost = kLoopback;
    if (credentials) {
        request.hasCredentials = 1;
        // The lengths 4 and 6 count the characters of "user" and "secret" without the terminating
        // zero.
        request.credentials = {kUser, kPassword, 4, 6};
    }
    return request;
}

// The bind counterpart of connect_request: here address and port name the destination, again in
// network byte order. boundPort is left at zero, and a test that checks it sets its own starting
// value.
tagPROXYBINDSTRUCT bind_request(int kind, int proxy_port, bool credentials = false) {
    tagPROXYBINDSTRUCT request{};
    request.kind = kind;
    request.address = ipv4("10.0.0.1");
    request.port = htons(80);
    request.proxyPort = proxy_port;
    request.proxyHost = kLoopback;
    if (credentials) {
        request.hasCredentials = 1;
        request.credentials = {kUser, kPassword, 4, 6};
    }
    return request;
}

const Bytes kSocks4Connect = bytes({0x04, 0x01, 0x00, 0x50, 0x0A, 0x00, 0x00, 0x01, 0x00});
// SOCKS5 puts the address, led by its type byte 1 for IPv4, before the port, where SOCKS4 has the
// port first. The request is 10 bytes long.
const Bytes kSocks5Connect = bytes({0x05, 0x01, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x50});
// Version 5, a count of one, and method 0, which means no authentication.
const Bytes kOfferNoAuth = bytes({0x05, 0x01, 0x00});
// The count is two: method 0 and method 2, username with password. This 4-byte offer is expected
// when the request carries credentials.
const Bytes kOfferBoth = bytes({0x05, 0x02, 0x00, 0x02});
// Each string is preceded by its one-byte length, and the leading 1 is the version of the password
// exchange, not of SOCKS.
const Bytes kAuth = bytes({0x01, 0x04}) + text_bytes("user") + bytes({0x06}) + text_bytes("secret");

// Builds the 8-byte SOCKS4 reply. Its first byte is 0 rather than 4, and the port comes high byte
// first, so 0x1F, 0x90 is 31 * 256 + 144 = 8080.
Bytes socks4_reply(int code, int port_hi = 0, int port_lo = 0) {
    return bytes({0x00, code, port_hi, port_lo, 0, 0, 0, 0});
}

// Builds a 10-byte SOCKS5 reply with an IPv4 address, 127.0.0.1. Here the port is in the last two
// bytes, after the address.
Bytes socks5_reply(int code, int port_hi = 0, int port_lo = 0) {
    return bytes({0x05, code, 0x00, 0x01, 127, 0, 0, 1, port_hi, port_lo});
}

// Owns one socket for the length of a case. The cases declare it after the FakeProxy, so it is
// destroyed, and its connection closed, before the proxy goes away.
struct Client {
    winSocketEx socket;
    Client() {
        socket.Create();
        // Bounds the wait when a script stops answering, so a wrong handshake ends in a failed
        // expectation instead of a hang.
        socket.set_RecvTimeout(3000);
        socket.set_SendTimeout(3000);
    }
    // Some cases have already called Close to end the stream, so Close has to tolerate this second
    // call.
    ~Client() { socket.Close(); }
};

} // namespace

TEST(SocksConnectWire, SendsExactlyTheRequestBytes) {
    struct Case {
        const char* name;
        int kind;
        bool credentials;
        // The steps run in order. The counts given to expect must add up to the length of sent:
        // for SOCKS5 without credentials, 3 for the offer and 10 for the request make 13.
        std::vector<Step> script;
        Bytes sent;
    };
    // In the last case the proxy picks method 0 although credentials were offered. The client must
    // then skip the password exchange, so kAuth is missing from the expected bytes.
    const Case cases[] = {
        {"socks4", 1, false, {expect(9), reply(socks4_reply(0x5A))}, kSocks4Connect},
        {"socks5 no auth",
         0,
         false,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(socks5_reply(0))},
         kOfferNoAuth + kSocks5Connect},
        // With credentials both methods are offered; a 4-byte name and 6-byte password make
        // the 13-byte RFC 1929 request.
        {"socks5 username",
         0,
         true,
         {expect(4), reply(bytes({5, 2})), expect(13), reply(bytes({1, 0})), expect(10),
          reply(socks5_reply(0))},
         kOfferBoth + kAuth + kSocks5Connect},
        {"socks5 credentials unused",
         0,
         true,
         {expect(4), reply(bytes({5, 0})), expect(10), reply(socks5_reply(0))},
         kOfferBoth + kSocks5Connect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy(c.script);
        Client client;
        auto request = connect_request(c.kind, proxy.port(), c.credentials);
        // 17 is the success result for both protocol versions.
        EXPECT_EQ(client.socket.ProxyConnect(&request), 17);
        // Closing first ends the client's side of the stream, so it can add nothing after the
        // bytes are compared.
        client.socket.Close();
        EXPECT_EQ(proxy.received(), c.sent);
    }
}

TEST(SocksConnectReplies, EveryCodeGivesItsResultAndText) {
    struct Case {
        int kind;
        int code;
        // The result is a number of its own, not the wire code. SOCKS5 code 3 gives 0, for
        // example, which is also the result when the proxy cannot be reached.
        int result;
        const char* text;
    };
    // Codes outside the known sets, such as 0x20 for SOCKS4 or 9 for SOCKS5, must give -1 and the
    // "Unrecognized response." text. The SOCKS4 code 0 is among them, although 0 means success in
    // SOCKS5.
    const Case cases[] = {
        {1, 0x5A, 17, "Operation successful."},
        {1, 0x5B, 1, "Request failed."},
        {1, 0x5C, 14, "No identd found."},
        {1, 0x5D, 15, "Identd does not match."},
        {1, 0x20, -1, "Unrecognized response."},
        {1, 0x00, -1, "Unrecognized response."},
        {0, 0, 17, "Action succeeded."},
        {0, 1, 7, "A general failure occurred."},
        {0, 2, 8, "Connection not allowed."},
        {0, 3, 0, "Network is unreachable."},
        {0, 4, 9, "Host is unreachable."},
        {0, 5, 13, "Connection is refused."},
        {0, 6, 11, "TTL has expired."},
        {0, 7, 10, "Command not supported."},
        {0, 8, 12, "Address type not supported."},
        {0, 9, -1, "Unrecognized response."},
        {0, 0xFF, -1, "Unrecognized response."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " code " << c.code);
        std::vector<Step> script;
        // SOCKS4 is a single round: 9 bytes out, one reply back. SOCKS5 first settles the method
        // with a 3-byte offer, and its code arrives in the second reply.
        if (c.kind == 1)
            script = {expect(9), reply(socks4_reply(c.code))};
        else
            script = {expect(3), reply(bytes({5, 0})), expect(10), reply(socks5_reply(c.code))};
        FakeProxy proxy(script);
        Client client;
        auto request = connect_request(c.kind, proxy.port());
        // The buffer starts without a terminating zero, so the text comparison passes only if
        // ProxyConnect writes the string together with its terminator.
        std::memset(request.replyText, 'x', sizeof request.replyText);
        EXPECT_EQ(client.socket.ProxyConnect(&request), c.result);
        EXPECT_STREQ(request.replyText, c.text);
    }
}

TEST(SocksConnectMethods, ProxyChoiceDecidesTheOutcome) {
    struct Case {
        const char* name;
        bool credentials;
        std::vector<Step> script;
        // Result 2 means the proxy chose the password method but the request has no credentials,
        // 16 is a method the client does not support, and 4 covers both a rejected password and an
        // answer that breaks off.
        int result;
    };
    // When the method answer is refused, the script ends there, since the connect request is not
    // due. The 0xFF method is the proxy's way of accepting none of those offered.
    const Case cases[] = {
        {"no acceptable method", false, {expect(3), reply(bytes({5, 0xFF}))}, 1},
        {"username without credentials", false, {expect(3), reply(bytes({5, 2}))}, 2},
        {"unsupported method", false, {expect(3), reply(bytes({5, 1}))}, 16},
        {"gssapi with credentials", true, {expect(4), reply(bytes({5, 1}))}, 16},
        {"password rejected",
         true,
         {expect(4), reply(bytes({5, 2})), expect(13), reply(bytes({1, 1}))},
         4},
        {"password answer cut off",
         true,
         {expect(4), reply(bytes({5, 2})), expect(13), reply(bytes({1})), close_connection()},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy(c.script);
        Client client;
        // Kind 0 is fixed because SOCKS4 has no method negotiation.
        auto request = connect_request(0, proxy.port(), c.credentials);
        EXPECT_EQ(client.socket.ProxyConnect(&request), c.result);
    }
}

// The reply is read to its own length, so whatever the destination sends next stays in the
// stream, however the bytes are cut into segments.
TEST(SocksConnectReplies, DestinationBytesAfterTheReplyStayInTheStream) {
    // Eleven bytes, appended straight after the proxy's reply as if the destination had spoken
    // first.
    const Bytes banner = text_bytes("220 ready\r\n");
    struct Case {
        const char* name;
        int kind;
        std::vector<Step> script;
    };
    // The domain reply is 4 + 1 + 9 + 2 = 16 bytes. A client that read a fixed 10 would leave six
    // bytes of it in front of the banner, and one that read too far would swallow the start of the
    // banner.
    const Case cases[] = {
        {"socks4 in one segment", 1, {expect(9), reply(socks4_reply(0x5A) + banner)}},
        {"socks4 byte by byte", 1, {expect(9), reply_split(socks4_reply(0x5A) + banner)}},
        {"socks5 ipv4",
         0,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(socks5_reply(0) + banner)}},
        {"socks5 byte by byte",
         0,
         {expect(3), reply_split(bytes({5, 0})), expect(10),
          reply_split(socks5_reply(0) + banner)}},
        {"socks5 domain",
         0,
         {expect(3), reply(bytes({5, 0})), expect(10),
          reply(bytes({5, 0, 0, 3, 9}) + text_bytes("localhost") + bytes({0x1F, 0x90}) + banner)}},
        {"socks5 ipv6",
         0,
         {expect(3), reply(bytes({5, 0})), expect(10),
          reply(bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1F, 0x90}) +
                banner)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy(c.script);
        Client client;
        auto request = connect_request(c.kind, proxy.port());
        // Stops here on failure, because the read below only makes sense once the handshake is
        // complete.
        ASSERT_EQ(client.socket.ProxyConnect(&request), 17);
        // Zero-filled and longer than the 11 bytes requested, so the content always ends in a zero
        // when it is turned into a string.
        char got[32] = {};
        ASSERT_GT(client.socket.Receive(got, static_cast<int>(banner.size())), 0);
        EXPECT_EQ(std::string(got), "220 ready\r\n");
    }
}

TEST(SocksConnectReplies, BrokenRepliesFailCleanly) {
    struct Case {
        const char* name;
        int kind;
        std::vector<Step> script;
        int result;
    };
    // Two kinds of failure are kept apart. A reply that ends early gives 1, as in the domain case
    // that announces 20 name bytes and sends two. A reply of full length with an unknown code,
    // such as 0x42 or 0xFF, gives -1.
    const Case cases[] = {
        {"socks4 short then close",
         1,
         {expect(9), reply(bytes({0, 0x5A, 0})), close_connection()},
         1},
        {"socks4 close at once", 1, {expect(9), close_connection()}, 1},
        {"socks5 method answer short", 0, {expect(3), reply(bytes({5})), close_connection()}, 1},
        {"socks5 reply short then close",
         0,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(bytes({5, 0, 0})), close_connection()},
         1},
        {"socks5 domain reply cut inside the name",
         0,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(bytes({5, 0, 0, 3, 20, 'a', 'b'})),
          close_connection()},
         1},
        // An unknown address type is read as the IPv4 layout; the code still decides.
        {"socks5 unknown address type",
         0,
         {expect(3), reply(bytes({5, 0})), expect(10),
          reply(bytes({5, 0x42, 0, 0x77, 1, 2, 3, 4, 5, 6}))},
         -1},
        {"socks4 garbage",
         1,
         {expect(9), reply(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy(c.script);
        Client client;
        auto request = connect_request(c.kind, proxy.port());
        EXPECT_EQ(client.socket.ProxyConnect(&request), c.result);
    }
}

TEST(SocksConnectReplies, SilentProxyIsBoundedByTheReceiveTimeout) {
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        FakeProxy proxy({silent()});
        Client client;
        // Replaces the 3000 set by Client, so the case finishes quickly.
        client.socket.set_RecvTimeout(200);
        auto request = connect_request(kind, proxy.port());
        // The steady clock cannot be moved by changes to the system time, so the measured span is
        // reliable.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client.socket.ProxyConnect(&request), 1);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The limit leaves plenty of room above 200 on a slow machine, yet it is below the default
        // of 3000, so a client that ignored the new timeout would fail.
        EXPECT_LT(elapsed, std::chrono::seconds(2));
        char text[512] = {};
        int code = 0;
        client.socket.get_LastError(text, &code);
        EXPECT_STREQ(text, "recv() failed");
        // On Linux, recv reports EAGAIN when its receive timeout runs out. The error must still be
        // readable after ProxyConnect has returned.
        EXPECT_EQ(code, EAGAIN);
    }
}

// Requests that cannot be carried out are refused before the proxy hears anything.
TEST(SocksConnectRequest, InvalidRequestsNeverReachTheProxy) {
    // These two are static because the lambdas below become plain function pointers, which is
    // possible only without captures.
    static char empty[] = "";
    // 256 is one more than the largest length that the protocol's one-byte length field can hold.
    static std::string long_password(256, 'p');
    struct Case {
        const char* name;
        void (*change)(tagPROXYCONNECTSTRUCT&);
    };
    const Case cases[] = {
        {"null proxy host", [](tagPROXYCONNECTSTRUCT& r) { r.proxyHost = nullptr; }},
        {"proxy port 0", [](tagPROXYCONNECTSTRUCT& r) { r.proxyPort = 0; }},
        {"destination port 0", [](tagPROXYCONNECTSTRUCT& r) { r.destinationPort = 0; }},
        {"kind 2", [](tagPROXYCONNECTSTRUCT& r) { r.kind = 2; }},
        {"kind -1", [](tagPROXYCONNECTSTRUCT& r) { r.kind = -1; }},
        {"empty user name",
         [](tagPROXYCONNECTSTRUCT& r) {
             // Both pointer and length describe an empty name here. The empty password case
             // changes the length alone, so a zero length must be refused even when the pointer
             // leads to valid text.
             r.credentials.userName = empty;
             r.credentials.userNameLength = 0;
         }},
        {"empty password", [](tagPROXYCONNECTSTRUCT& r) { r.credentials.passwordLength = 0; }},
        {"password of 256 bytes",
         [](tagPROXYCONNECTSTRUCT& r) {
             r.credentials.password = long_password.data();
             r.credentials.passwordLength = 256;
         }},
        {"user name of 256 bytes",
         [](tagPROXYCONNECTSTRUCT& r) {
             r.credentials.userName = long_password.data();
             r.credentials.userNameLength = 256;
         }},
        {"null password", [](tagPROXYCONNECTSTRUCT& r) { r.credentials.password = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy({expect(1)}, 150);
        Client client;
        // Built as SOCKS5 with credentials, so the request is valid until the case breaks one part
        // of it. Without credentials the changes to name and password would prove nothing.
        auto request = connect_request(0, proxy.port(), true);
        c.change(request);
        EXPECT_EQ(client.socket.ProxyConnect(&request), 6);
        // Stricter than checking for sent bytes: the client must not even have connected.
        EXPECT_FALSE(proxy.accepted());
    }
    Client client;
    // A null request gives the same result as a request with a bad field.
    EXPECT_EQ(client.socket.ProxyConnect(nullptr), 6);
}

TEST(SocksConnectRequest, UnreachableProxyGivesZero) {
    // Opening and closing a listener yields a port where nothing is listening, so the connection
    // attempt fails. The port has to be read before the close.
    Listener closed;
    const int port = closed.port();
    closed.close_now();
    Client client;
    auto request = connect_request(1, port);
    EXPECT_EQ(client.socket.ProxyConnect(&request), 0);
}

TEST(SocksBind, FirstReplyGivesTheBoundPort) {
    struct Case {
        const char* name;
        int kind;
        bool credentials;
        std::vector<Step> script;
        Bytes sent;
        int result;
        // The port from the reply in host order, or -1 if no bind was granted.
        int bound;
    };
    // Differs from the connect request only in the command byte, which is 2 for bind.
    const Bytes socks4_bind = bytes({0x04, 0x02, 0x00, 0x50, 0x0A, 0x00, 0x00, 0x01, 0x00});
    const Bytes socks5_bind = bytes({0x05, 0x02, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x50});
    // For SOCKS5 a refusal code is mostly passed through, so 1, 5 and 0xC8 come back unchanged.
    // Result 5 is therefore ambiguous: it is also returned when the proxy wants a password and
    // there is none. The refused SOCKS4 reply carries port bytes too, which must not reach
    // boundPort.
    const Case cases[] = {
        {"socks4",
         1,
         false,
         {expect(9), reply(socks4_reply(0x5A, 0x1F, 0x90))},
         socks4_bind,
         7,
         8080},
        {"socks4 split",
         1,
         false,
         {expect(9), reply_split(socks4_reply(0x5A, 0x1F, 0x90))},
         socks4_bind,
         7,
         8080},
        {"socks4 refused",
         1,
         false,
         {expect(9), reply(socks4_reply(0x5B, 0x1F, 0x90))},
         socks4_bind,
         0,
         -1},
        {"socks4 short",
         1,
         false,
         {expect(9), reply(bytes({0, 0x5A, 0x1F})), close_connection()},
         socks4_bind,
         0,
         -1},
        {"socks5",
         0,
         false,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(socks5_reply(0, 0x1F, 0x90))},
         kOfferNoAuth + socks5_bind,
         7,
         8080},
        {"socks5 username",
         0,
         true,
         {expect(4), reply(bytes({5, 2})), expect(13), reply(bytes({1, 0})), expect(10),
          reply(socks5_reply(0, 0x1F, 0x90))},
         kOfferBoth + kAuth + socks5_bind,
         7,
         8080},
        {"socks5 domain bound address",
         0,
         false,
         {expect(3), reply(bytes({5, 0})), expect(10),
          reply(bytes({5, 0, 0, 3, 2, 'h', 'x', 0x1F, 0x90}))},
         kOfferNoAuth + socks5_bind,
         7,
         8080},
        {"socks5 no acceptable method",
         0,
         false,
         {expect(3), reply(bytes({5, 0xFF}))},
         kOfferNoAuth,
         0,
         -1},
        {"socks5 unsupported method",
         0,
         false,
         {expect(3), reply(bytes({5, 1}))},
         kOfferNoAuth,
         4,
         -1},
        {"socks5 username without credentials",
         0,
         false,
         {expect(3), reply(bytes({5, 2}))},
         kOfferNoAuth,
         5,
         -1},
        {"socks5 password rejected",
         0,
         true,
         {expect(4), reply(bytes({5, 2})), expect(13), reply(bytes({1, 1}))},
         kOfferBoth + kAuth,
         6,
         -1},
        {"socks5 reply cut off",
         0,
         false,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(bytes({5, 0})), close_connection()},
         kOfferNoAuth + socks5_bind,
         2,
         -1},
        {"socks5 general failure",
         0,
         false,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(socks5_reply(1))},
         kOfferNoAuth + socks5_bind,
         1,
         -1},
        {"socks5 refused",
         0,
         false,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(socks5_reply(5))},
         kOfferNoAuth + socks5_bind,
         5,
         -1},
        // Reply 7 must not come back as 7, the success result.
        {"socks5 command not supported",
         0,
         false,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(socks5_reply(7))},
         kOfferNoAuth + socks5_bind,
         10,
         -1},
        {"socks5 unassigned code",
         0,
         false,
         {expect(3), reply(bytes({5, 0})), expect(10), reply(socks5_reply(0xC8))},
         kOfferNoAuth + socks5_bind,
         0xC8,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy(c.script);
        Client client;
        auto request = bind_request(c.kind, proxy.port(), c.credentials);
        // Zero could pass for a port that was written, so -1 marks the field. Success must replace
        // it, and after a failure it must read -1.
        request.boundPort = -1;
        EXPECT_EQ(client.socket.PrepareBind(&request), c.result);
        EXPECT_EQ(request.boundPort, c.bound);
        client.socket.Close();
        EXPECT_EQ(proxy.received(), c.sent);
    }
}

TEST(SocksBind, InvalidRequestsNeverReachTheProxy) {
    // 300 is more than a length byte can hold; cut to one byte it would become 44.
    static std::string long_name(300, 'n');
    struct Case {
        const char* name;
        int kind;
        void (*change)(tagPROXYBINDSTRUCT&);
        int result;
    };
    // The results differ by check: -1 for an unknown kind or a null request, 3 for a bad field in
    // a SOCKS5 request, and 1 for a null proxy host in a SOCKS4 request.
    const Case cases[] = {
        {"kind 2", 2, [](tagPROXYBINDSTRUCT&) {}, -1},
        {"kind -1", -1, [](tagPROXYBINDSTRUCT&) {}, -1},
        {"proxy port 0", 0, [](tagPROXYBINDSTRUCT& r) { r.proxyPort = 0; }, 3},
        {"port 0", 0, [](tagPROXYBINDSTRUCT& r) { r.port = 0; }, 3},
        {"address 0", 0, [](tagPROXYBINDSTRUCT& r) { r.address = 0; }, 3},
        {"null proxy host", 0, [](tagPROXYBINDSTRUCT& r) { r.proxyHost = nullptr; }, 3},
        {"user name of 300 bytes", 0,
         [](tagPROXYBINDSTRUCT& r) {
             // The flag has to be set again here, because the loop clears it before the change is
             // applied.
             r.hasCredentials = 1;
             r.credentials.userName = long_name.data();
             r.credentials.userNameLength = 300;
         },
         3},
        {"empty password", 0,
         [](tagPROXYBINDSTRUCT& r) {
             r.hasCredentials = 1;
             r.credentials.passwordLength = 0;
         },
         3},
        {"socks4 null proxy host", 1, [](tagPROXYBINDSTRUCT& r) { r.proxyHost = nullptr; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy({expect(1)}, 150);
        Client client;
        auto request = bind_request(c.kind, proxy.port(), true);
        // The request is built with usable credentials and the flag is then switched off. Cases
        // about other fields run without credentials, and those about credentials turn the flag on
        // and spoil one value.
        request.hasCredentials = 0;
        c.change(request);
        EXPECT_EQ(client.socket.PrepareBind(&request), c.result);
        EXPECT_FALSE(proxy.accepted());
    }
    Client client;
    EXPECT_EQ(client.socket.PrepareBind(nullptr), -1);
}

TEST(SocksBind, SecondReplyReportsThePeer) {
    struct Case {
        const char* name;
        int kind;
        // The reply sent after the first one has been answered with success; it tells whether a
        // peer has connected.
        Bytes second;
        int result;
    };
    // Here 1 is success and 0 is failure, with no finer reasons. The domain reply is 4 + 1 + 1 + 2
    // = 8 bytes, shorter than the IPv4 form, so waiting for ten would fail at the close.
    const Case cases[] = {
        {"socks4 granted", 1, socks4_reply(0x5A), 1},
        {"socks4 rejected", 1, socks4_reply(0x5B), 0},
        {"socks4 short", 1, bytes({0, 0x5A, 0}), 0},
        {"socks5 granted", 0, socks5_reply(0), 1},
        {"socks5 refused", 0, socks5_reply(5), 0},
        {"socks5 domain", 0, bytes({5, 0, 0, 3, 1, 'p', 0, 80}), 1},
        {"socks5 short", 0, bytes({5, 0, 0, 1, 127}), 0},
        {"other kind reads ten bytes", 3, socks5_reply(0), 1},
        {"nothing but a close", 0, Bytes{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handshake needs a kind that PrepareBind accepts, so kind 3 runs it as SOCKS5 and
        // reaches only PostBind.
        const int kind = c.kind == 1 ? 1 : 0;
        std::vector<Step> script =
            kind == 1 ? std::vector<Step>{expect(9), reply(socks4_reply(0x5A, 0x1F, 0x90))}
                      : std::vector<Step>{expect(3), reply(bytes({5, 0})), expect(10),
                                          reply(socks5_reply(0, 0x1F, 0x90))};
        script.push_back(reply_split(c.second));
        // The close ends the short replies at once, so PostBind does not have to wait for the
        // receive timeout.
        script.push_back(close_connection());
        FakeProxy proxy(script);
        Client client;
        auto request = bind_request(kind, proxy.port());
        // Consumes exactly the first reply. If it failed or read too much, the PostBind result
        // would say nothing about the second one.
        ASSERT_EQ(client.socket.PrepareBind(&request), 7);
        EXPECT_EQ(client.socket.PostBind(c.kind), c.result);
    }
}

TEST(SocksBind, PostBindWithoutSocketFails) {
    // Create is not called, so there is no open socket to read from.
    winSocketEx socket;
    EXPECT_EQ(socket.PostBind(0), 0);
}

namespace {
// Counts the notifications and keeps the last sender. The value returned from OnSocketReceive can
// be set, to show how the socket turns it into its own result.
struct RecordingListener : CSocketListener {
    int receive_result = 0;
    int receives = 0;
    int accepts = 0;
    winSocketEx* last = nullptr;
    int OnSocketReceive(winSocketEx* socket) override {
        ++receives;
        last = socket;
        return receive_result;
    }
    void OnSocketAccept(winSocketEx* socket) override {
        ++accepts;
        last = socket;
    }
};
} // namespace

TEST(SocksListener, NotificationsReachTheListener) {
    winSocketEx alone;
    // With no listener attached, the two handlers have different defaults: 0 for receive and 1 for
    // accept.
    EXPECT_EQ(alone.OnReceive(), 0);
    EXPECT_EQ(alone.OnAccept(), 1);

    RecordingListener listener;
    winSocketEx socket(&listener);
    // The listener's answer is inverted: its 0 becomes 1 here, and its 5 becomes 0 below.
    EXPECT_EQ(socket.OnReceive(), 1);
    listener.receive_result = 5;
    EXPECT_EQ(socket.OnReceive(), 0);
    EXPECT_EQ(socket.OnAccept(), 1);
    EXPECT_EQ(listener.receives, 2);
    EXPECT_EQ(listener.accepts, 1);
    EXPECT_EQ(listener.last, &socket);

    winSocketEx copy;
    copy = socket;
    // Assignment copies the pointer, so both sockets report to the same listener, which must
    // outlive them. It is declared before them and so is destroyed after them.
    EXPECT_EQ(copy.m_pListener, &listener);
}
