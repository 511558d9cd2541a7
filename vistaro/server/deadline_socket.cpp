#include "vistaro/server/deadline_socket.hpp"

#include <cerrno>

#include <poll.h>

namespace vistaro {

DeadlineSocket::DeadlineSocket(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds write_stall,
                               std::chrono::microseconds read_spin)
    : socket_{socket}, write_stall_{write_stall}, read_spin_{read_spin}
{
    socket_.non_blocking(true);
}

bool DeadlineSocket::wait(bool for_write, Clock::time_point deadline, boost::system::error_code& error) noexcept
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            error = boost::asio::error::timed_out;
            return false;
        }
        // Rounded up, so a wait never ends just before its deadline and spins.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd probe{.fd = socket_.native_handle(), .events = static_cast<short>(for_write ? POLLOUT : POLLIN), .revents = 0};
        const int ready = ::poll(&probe, 1, left > 60'000 ? 60'000 : static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            error = boost::system::error_code{errno, boost::system::system_category()};
            return false;
        }
        // Readable, writable, closed or failed: the next read or write says which.
        if (ready > 0) {
            error = {};
            return true;
        }
    }
}

} // namespace vistaro
