/*
 * Builds one real TCP connection inside a single process and lets a test end it from the client
 * side. Both descriptors belong to the returned pair, while the listener lives only as long as the
 * set-up. A failing set-up or reset call throws with its errno; the wait reports through its
 * result instead.
 */
#include "vistaro/server/tests/loopback_pair.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>

namespace vistaro_test {

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::system_error{errno, std::generic_category(), what};
}

} // namespace

LoopbackPair connect_loopback()
{
    const platform::UniqueFd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!listener)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below writes it back into address for
    // connect().
    address.sin_port = 0;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("bind");
    if (::listen(listener.get(), 1) != 0)
        fail("listen");
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("getsockname");
    LoopbackPair pair;
    pair.client.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!pair.client)
        fail("socket");
    // The kernel completes the handshake from the listen backlog, so this returns before accept4()
    // runs and one thread is enough.
    if (::connect(pair.client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("connect");
    pair.server.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!pair.server)
        fail("accept");
    return pair;
}

void reset_client(LoopbackPair& pair)
{
    // Lingering for zero seconds makes close() send a reset and drop unsent data.
    const linger abort_close{.l_onoff = 1, .l_linger = 0};
    if (::setsockopt(pair.client.get(), SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close) != 0)
        fail("setsockopt");
    pair.client.reset();
}

bool wait_for_hangup(const LoopbackPair& pair)
{
    // POLLERR and POLLHUP are reported unasked, so a reset counts too; a timeout (0) or a failed
    // poll (-1) gives false.
    pollfd probe{.fd = pair.server.get(), .events = POLLRDHUP, .revents = 0};
    return ::poll(&probe, 1, 10'000) == 1;
}

} // namespace vistaro_test
