// SOCKS4 and SOCKS5 (RFC 1928, RFC 1929) client over winSocket.
#include <arpa/inet.h>

#include <cstring>
#include <iterator>

#include "platform/net/shim.h"
#include "vyrel/winsocket.h"

namespace {

// Talks to a SOCKS4 or SOCKS5 proxy as its client; in requests, kind 0 is SOCKS5 and 1 is SOCKS4.
// ProxyConnect checks the request, connects to the proxy and leaves the dialogue to
// ConnectExchange, which returns 17 on success. PrepareBind asks the proxy to accept an inbound
// connection and returns 7, after which PostBind reads the second reply from the same socket.
// Result codes differ from method to method, so a number has to be read with the method it came
// from.
constexpr int kOk = WINSOCKET_OK;

struct Socks4Text {
    int code;
    const char* text;
};
constexpr Socks4Text kSocks4Texts[] = {
    {90, "Operation successful."},
    {91, "Request failed."},
    {92, "No identd found."},
    {93, "Identd does not match."},
};

// Indexed by the SOCKS5 reply code itself, so the order is fixed: code 5 gives "Connection is
// refused."
constexpr const char* kSocks5Texts[] = {
    "Action succeeded.",       "A general failure occurred.", "Connection not allowed.",
    "Network is unreachable.", "Host is unreachable.",        "Connection is refused.",
    "TTL has expired.",        "Command not supported.",      "Address type not supported.",
};

constexpr const char* kUnrecognized = "Unrecognized response.";

void store_text(char (&out)[512], const char* text) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, text, strnlen(text, sizeof out - 1));
}

const char* socks4_text(int code) {
    for (const Socks4Text& entry : kSocks4Texts)
        if (entry.code == code)
            return entry.text;
    return kUnrecognized;
}

const char* socks5_text(int code) {
    return code >= 0 && code < static_cast<int>(std::size(kSocks5Texts)) ? kSocks5Texts[code]
                                                                         : kUnrecognized;
}

// RFC 1929 carries each length in one byte, and an empty field is not a credential.
bool credentials_sendable(const tagSOCKS5AUTHSTRUCT& credentials) {
    return credentials.userName && credentials.password && credentials.userNameLength >= 1 &&
           credentials.userNameLength <= 255 && credentials.passwordLength >= 1 &&
           credentials.passwordLength <= 255;
}

// The methods offered: no authentication always, username/password when it can be answered.
tagSOCKS5VMSTRUCT method_offer(bool has_credentials) {
    tagSOCKS5VMSTRUCT offer{};
    offer.version = 5;
    // methodCount is both the count and the next free slot: with credentials it ends at 2 and the
    // methods are 0x00, 0x02.
    offer.methods[offer.methodCount++] = 0x00;
    if (has_credentials)
        offer.methods[offer.methodCount++] = 0x02;
    return offer;
}

// Longest SOCKS5 reply: header, a domain of 255 bytes with its length, port.
constexpr int kSocks5ReplyMax = 4 + 1 + 255 + 2;

// Requests name the destination by its IPv4 address and port, both already in network order.
tagSOCKS4COMMAND socks4_request(uint8_t command, uint32_t address, uint16_t port) {
    tagSOCKS4COMMAND request{};
    request.version = 4;
    request.command = command;
    // Copied byte for byte, with no htons: port 80 arrives as bytes 00 50 and goes out the same
    // way.
    std::memcpy(request.port, &port, 2);
    std::memcpy(request.address, &address, 4);
    // Version and command, port, address and the one zero that ends an empty user id: 2 + 2 + 4 +
    // 1 = 9.
    request.lengthToSend = 9;
    return request;
}

tagSOCKS5COMMAND socks5_request(uint8_t command, uint32_t address, uint16_t port) {
    tagSOCKS5COMMAND request{};
    request.version = 5;
    request.command = command;
    request.addressType = 1;
    std::memcpy(request.address, &address, 4);
    std::memcpy(request.port, &port, 2);
    // Four header bytes, an IPv4 address and the port: 4 + 4 + 2 = 10, which holds only for
    // address type 1.
    request.lengthToSend = 10;
    return request;
}

int host_port(const uint8_t (&wire)[2]) {
    uint16_t port;
    std::memcpy(&port, wire, 2);
    // Wire bytes 1F 90 become 8080.
    return ntohs(port);
}

} // namespace

winSocketEx::winSocketEx() : m_pListener(nullptr) {}

winSocketEx::winSocketEx(CSocketListener* listener) : m_pListener(listener) {}

int winSocketEx::OnAccept() {
    if (m_pListener)
        m_pListener->OnSocketAccept(this);
    return 1;
}

// Gives 1 only when a listener is set and answers 0, whereas OnAccept gives 1 either way.
int winSocketEx::OnReceive() {
    return m_pListener && m_pListener->OnSocketReceive(this) == 0;
}

int winSocketEx::SendSocks4Command(tagSOCKS4COMMAND* command) {
    // Fields are laid out by hand because the struct also carries lengthToSend and is not the wire
    // form. SOCKS4 puts the port before the address, the reverse of SOCKS5; the last byte is the
    // empty user id.
    unsigned char wire[9] = {command->version,    command->command,    command->port[0],
                             command->port[1],    command->address[0], command->address[1],
                             command->address[2], command->address[3], 0};
    if (command->lengthToSend <= 0 || command->lengthToSend > static_cast<int>(sizeof wire))
        return 0;
    return Send(reinterpret_cast<char*>(wire), command->lengthToSend) == kOk;
}

int winSocketEx::SendSocks5Command(tagSOCKS5COMMAND* command) {
    unsigned char wire[10] = {command->version,     command->command,    command->reserved,
                              command->addressType, command->address[0], command->address[1],
                              command->address[2],  command->address[3], command->port[0],
                              command->port[1]};
    if (command->lengthToSend <= 0 || command->lengthToSend > static_cast<int>(sizeof wire))
        return 0;
    return Send(reinterpret_cast<char*>(wire), command->lengthToSend) == kOk;
}

// Exactly the reply's 8 bytes: what follows belongs to the destination.
int winSocketEx::RecvSocks4Reply(tagSOCKS4REPLY* reply) {
    unsigned char wire[8];
    if (Receive(reinterpret_cast<char*>(wire), sizeof wire) < 0)
        return 0;
    std::memset(reply, 0, sizeof *reply);
    reply->version = wire[0];
    reply->code = wire[1];
    std::memcpy(reply->port, wire + 2, 2);
    std::memcpy(reply->address, wire + 4, 4);
    store_text(reply->text, socks4_text(reply->code));
    return 1;
}

// Read to the reply's true length, which its address type decides.
int winSocketEx::RecvSocks5Reply(tagSOCKS5REPLY* reply) {
    unsigned char wire[kSocks5ReplyMax];
    // These four bytes (version, code, reserved, address type) are read alone, since the last
    // decides how much follows; reading too much would swallow the destination's data.
    if (Receive(reinterpret_cast<char*>(wire), 4) < 0)
        return 0;
    int length;
    switch (wire[3]) {
    case 3:
        // A domain's length byte has to be read first: 11 characters give 4 + 1 + 11 + 2 = 18, and
        // 255 give 262, exactly the buffer.
        if (Receive(reinterpret_cast<char*>(wire + 4), 1) < 0)
            return 0;
        length = 4 + 1 + wire[4] + 2;
        break;
    case 4:
        length = 4 + 16 + 2;
        break;
    default:
        length = 4 + 4 + 2;
        break; // IPv4, and the layout assumed for unknown types
    }
    // Bytes already in hand: an IPv4 reply still lacks 10 - 4 = 6, a domain reply its name and
    // port.
    const int have = wire[3] == 3 ? 5 : 4;
    if (Receive(reinterpret_cast<char*>(wire + have), length - have) < 0)
        return 0;
    reply->version = wire[0];
    reply->code = wire[1];
    reply->addressType = wire[3];
    // Domain and IPv6 addresses are not stored; boundAddress then keeps what the caller put there.
    if (wire[3] != 3 && wire[3] != 4)
        std::memcpy(reply->boundAddress, wire + 4, 4);
    // The port is the last two bytes in each layout, so it is found from the end.
    std::memcpy(reply->boundPort, wire + length - 2, 2);
    store_text(reply->text, socks5_text(reply->code));
    return 1;
}

// Sends the offer and turns the proxy's choice into a result: 4 no authentication, 3 username and
// password, 2 no acceptable method, 1 another choice, 0 a failed send or receive.
int winSocketEx::Socks5MethodSelect(tagSOCKS5VMSTRUCT* methods) {
    unsigned char wire[2 + 255];
    wire[0] = methods->version;
    wire[1] = methods->methodCount;
    std::memcpy(wire + 2, methods->methods, methods->methodCount);
    if (Send(reinterpret_cast<char*>(wire), 2 + methods->methodCount) != kOk)
        return 0;
    unsigned char answer[2];
    if (Receive(reinterpret_cast<char*>(answer), sizeof answer) < 0)
        return 0;
    switch (answer[1]) {
    case 0x00:
        return 4;
    case 0x02:
        return 3;
    case 0xFF:
        return 2;
    default:
        return 1;
    }
}

// Returns 1 when accepted, 0 when refused, 2 when the credentials cannot be sent and 3 when
// sending or receiving fails.
int winSocketEx::Socks5DoAuthentication(tagSOCKS5AUTHSTRUCT* credentials) {
    if (!credentials || !credentials_sendable(*credentials))
        return 2;
    const int name = credentials->userNameLength;
    const int password = credentials->passwordLength;
    // Version byte, two length bytes and both fields at their longest. A name of 3 puts the
    // password's length at index 5 and a password of 4 at 6 to 9, 10 bytes in all.
    unsigned char wire[3 + 255 + 255];
    wire[0] = 0x01;
    wire[1] = static_cast<unsigned char>(name);
    std::memcpy(wire + 2, credentials->userName, name);
    wire[2 + name] = static_cast<unsigned char>(password);
    std::memcpy(wire + 3 + name, credentials->password, password);
    // The result is kept rather than tested at once, so the buffer is wiped after a failed send
    // too.
    const int sent = Send(reinterpret_cast<char*>(wire), 3 + name + password);
    // The buffer held the password: do not leave it on the stack.
    explicit_bzero(wire, sizeof wire);
    if (sent != kOk)
        return 3;
    unsigned char answer[2];
    if (Receive(reinterpret_cast<char*>(answer), sizeof answer) < 0)
        return 3;
    return answer[1] == 0 ? 1 : 0;
}

// Bad requests return 6 before any traffic, and a failed connection to the proxy returns 0; after
// that the result is ConnectExchange's.
int winSocketEx::ProxyConnect(tagPROXYCONNECTSTRUCT* request) {
    if (!request || !request->proxyHost || request->proxyPort == 0 || request->destinationPort == 0)
        return 6;
    if (request->kind != 0 && request->kind != 1)
        return 6;
    // The SOCKS4 exchange sends no credentials, so only SOCKS5 requests are held to this.
    if (request->kind == 0 && request->hasCredentials &&
        !credentials_sendable(request->credentials))
        return 6;
    if (Connect(request->proxyHost, static_cast<UINT>(request->proxyPort)) != kOk)
        return 0;
    return ConnectExchange(request);
}

int winSocketEx::ConnectExchange(tagPROXYCONNECTSTRUCT* request) {
    if (request->kind == 1) {
        tagSOCKS4COMMAND command =
            socks4_request(1, request->destinationAddress, request->destinationPort);
        if (!SendSocks4Command(&command))
            return 1;
        tagSOCKS4REPLY reply{};
        if (!RecvSocks4Reply(&reply))
            return 1;
        // Stored before the code is judged, so the caller has the proxy's text for refusals as
        // well.
        store_text(request->replyText, reply.text);
        switch (reply.code) {
        case 90:
            return 17;
        case 91:
            return 1;
        case 92:
            return 14;
        case 93:
            return 15;
        default:
            return -1;
        }
    }

    tagSOCKS5VMSTRUCT offer = method_offer(request->hasCredentials != 0);
    switch (Socks5MethodSelect(&offer)) {
    case 2:
        return 1;
    case 1:
        return 16;
    case 3:
        // Covers a proxy that picks username/password although only 0x00 was offered.
        if (!request->hasCredentials)
            return 2;
        // Refused credentials, unsendable ones and failed transfers all end as 4.
        if (Socks5DoAuthentication(&request->credentials) != 1)
            return 4;
        break;
    default:
        break; // 4 (no authentication) and 0 go on
    }

    tagSOCKS5COMMAND command =
        socks5_request(1, request->destinationAddress, request->destinationPort);
    if (!SendSocks5Command(&command))
        return 1;
    tagSOCKS5REPLY reply{};
    if (!RecvSocks5Reply(&reply))
        return 1;
    store_text(request->replyText, reply.text);
    // Indexed by reply code: 0 becomes 17, 5 (refused) becomes 13 and 7 becomes 10. Code 3 becomes
    // 0, the value ProxyConnect also returns when connecting to the proxy fails; codes above 8
    // become -1.
    static constexpr int kResults[] = {17, 7, 8, 0, 9, 13, 11, 10, 12};
    return reply.code < std::size(kResults) ? kResults[reply.code] : -1;
}

// In both versions 7 means that the proxy granted the bind; -1 is a null request or an unknown
// kind.
int winSocketEx::PrepareBind(tagPROXYBINDSTRUCT* request) {
    if (!request)
        return -1;
    switch (request->kind) {
    case 0:
        return DoSocks5Bind(request);
    case 1:
        return DoSocks4Bind(request);
    default:
        return -1;
    }
}

int winSocketEx::DoSocks4Bind(tagPROXYBINDSTRUCT* request) {
    if (Connect(request->proxyHost, static_cast<UINT>(request->proxyPort)) != kOk)
        return 1;
    return Socks4BindExchange(request);
}

int winSocketEx::Socks4BindExchange(tagPROXYBINDSTRUCT* request) {
    tagSOCKS4COMMAND command = socks4_request(2, request->address, request->port);
    if (!SendSocks4Command(&command))
        return 0;
    tagSOCKS4REPLY reply{};
    if (!RecvSocks4Reply(&reply) || reply.code != 90)
        return 0;
    // Given in host order, unlike the request's own port, which is in network order.
    request->boundPort = host_port(reply.port);
    return 7;
}

int winSocketEx::DoSocks5Bind(tagPROXYBINDSTRUCT* request) {
    // A bad request returns 3 before the proxy is contacted.
    if (request->proxyPort == 0 || request->port == 0 || !request->proxyHost ||
        request->address == 0 || (request->kind != 0 && request->kind != 1))
        return 3;
    if (request->hasCredentials && !credentials_sendable(request->credentials))
        return 3;
    if (Connect(request->proxyHost, static_cast<UINT>(request->proxyPort)) != kOk)
        return 1;
    return Socks5BindExchange(request);
}

// Its own results 0, 2, 4, 5 and 6 share their range with the proxy's codes passed on below: 5 is
// either missing credentials or a refused connection.
int winSocketEx::Socks5BindExchange(tagPROXYBINDSTRUCT* request) {
    tagSOCKS5VMSTRUCT offer = method_offer(request->hasCredentials != 0);
    switch (Socks5MethodSelect(&offer)) {
    case 2:
        return 0;
    case 1:
        return 4;
    case 3:
        if (!request->hasCredentials)
            return 5;
        if (Socks5DoAuthentication(&request->credentials) != 1)
            return 6;
        break;
    default:
        break;
    }

    tagSOCKS5COMMAND command = socks5_request(2, request->address, request->port);
    if (!SendSocks5Command(&command))
        return 2;
    tagSOCKS5REPLY reply{};
    if (!RecvSocks5Reply(&reply))
        return 2;
    if (reply.code != 0) {
        // Passed on as it came, except "command not supported", which would read as success.
        return reply.code == 7 ? 10 : reply.code;
    }
    request->boundPort = host_port(reply.boundPort);
    return 7;
}

// Call it after PrepareBind gave 7, on the same socket and with the same kind: the proxy sends
// this second reply once the peer has connected, or when it gives up.
int winSocketEx::PostBind(int kind) {
    if (!vyrel::net::wait_readable(m_hSocket))
        return 0;
    if (kind == 1) {
        tagSOCKS4REPLY reply{};
        if (!RecvSocks4Reply(&reply))
            return 0;
        return reply.code == 90 ? 1 : 0;
    }
    if (kind == 0) {
        tagSOCKS5REPLY reply{};
        if (!RecvSocks5Reply(&reply))
            return 0;
        return reply.code == 0 ? 1 : 0;
    }
    // Other kinds take ten bytes without judging them, so a completed read is enough for 1.
    char wire[10];
    if (Receive(wire, sizeof wire) < 0)
        return 0;
    return 1;
}
