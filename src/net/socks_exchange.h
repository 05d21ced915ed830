// Entry to the SOCKS exchanges of winSocketEx on a socket that is already connected to the
// proxy, for harnesses that play a proxy over a socket pair. The caller owns the socket.
// Same threading as winSocketEx: one thread per object.
#pragma once

#include "vyrel/winsocket.h"

namespace vyrel::net {

struct SocksExchange {
    static int connect(winSocketEx& socket, tagPROXYCONNECTSTRUCT* request) {
        return socket.ConnectExchange(request);
    }
    static int bind4(winSocketEx& socket, tagPROXYBINDSTRUCT* request) {
        return socket.Socks4BindExchange(request);
    }
    static int bind5(winSocketEx& socket, tagPROXYBINDSTRUCT* request) {
        return socket.Socks5BindExchange(request);
    }
};

} // namespace vyrel::net
