// Asynchronous-select poller: one epoll thread that turns socket readiness into window messages.
// The poller keeps no socket open; it forgets a socket when told (winSocket::Close does).
// Any thread may register or forget sockets; messages are delivered on the poller's thread.
#pragma once

#include "vyrel/platform.h"

namespace vyrel::net {

// Starts (or replaces) notifications for a socket; 0 on success, otherwise an errno value.
int poller_register(int fd, HWND window, UINT message, long events);

// Stops notifications. Returns once no message for the socket is being delivered, unless
// called from the poller's own thread (a handler closing its socket).
void poller_forget(int fd);

// The calls that re-enable a notification, as with window-message sockets: a receive
// re-enables FD_READ, an accept FD_ACCEPT, a send that would block FD_WRITE.
void poller_received(int fd);
void poller_accepted(int fd);
void poller_send_blocked(int fd);

} // namespace vyrel::net
