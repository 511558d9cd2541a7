/*
 * Polls a socket with a zero timeout, then peeks one byte only if the poll reports nothing but
 * readable data.
 */
#include "vistaro/server/client_gone.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace vistaro {

bool client_gone(int fd) noexcept
{
    if (fd < 0)
        return true;
    pollfd probe{.fd = fd, .events = POLLIN | POLLRDHUP, .revents = 0};
    int ready = 0;
    do {
        ready = ::poll(&probe, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return true;
    if (ready == 0)
        return false;
    if ((probe.revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP)) != 0)
        return true;
    // Readable: a pipelined next request is data, an orderly close is a zero-length peek.
    char byte = 0;
    ssize_t got = 0;
    do {
        got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        return true;
    // A peeked byte or a would-block means the client is still there; another error, such as
    // ECONNRESET, counts as gone.
    return got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
}

} // namespace vistaro
