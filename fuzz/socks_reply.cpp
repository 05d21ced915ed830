// Plays arbitrary proxy replies against the SOCKS client over a socket pair.
// Byte 0 picks the exchange; the rest is everything the proxy says, then it hangs up.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "src/net/socks_exchange.h"
#include "vyrel/winsocket.h"

namespace {

char kUser[] = "fuzz";
char kPassword[] = "password";

void fill_credentials(tagSOCKS5AUTHSTRUCT& credentials) {
    credentials = {kUser, kPassword, 4, 8};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    // The whole reply is queued before the client reads, then the proxy's side hangs up,
    // so every read ends: no exchange can wait for ever.
    size_t written = 0;
    while (written < size - 1) {
        const ssize_t n = send(pair[1], data + 1 + written, size - 1 - written, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);

    winSocketEx client;
    client.m_hSocket = pair[0];
    const uint8_t selector = data[0];
    const bool credentials = selector & 0x80;
    switch (selector % 4) {
    case 0:
    case 1: {
        tagPROXYCONNECTSTRUCT request{};
        request.kind = selector % 4 == 0 ? 1 : 0;
        request.destinationAddress = 0x0100000A;
        request.destinationPort = 0x5000;
        request.hasCredentials = credentials;
        fill_credentials(request.credentials);
        vyrel::net::SocksExchange::connect(client, &request);
        if (strnlen(request.replyText, sizeof request.replyText) == sizeof request.replyText)
            __builtin_trap(); // the reply text must stay terminated
        break;
    }
    case 2:
    case 3: {
        tagPROXYBINDSTRUCT request{};
        request.kind = selector % 4 == 2 ? 1 : 0;
        request.address = 0x0100000A;
        request.port = 0x5000;
        request.hasCredentials = credentials;
        fill_credentials(request.credentials);
        const int result = request.kind == 1 ? vyrel::net::SocksExchange::bind4(client, &request)
                                             : vyrel::net::SocksExchange::bind5(client, &request);
        if (result == 7 && (request.boundPort < 0 || request.boundPort > 65535))
            __builtin_trap();
        client.PostBind((selector >> 2) % 3);
        break;
    }
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
