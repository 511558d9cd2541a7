#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace vistaro {

// A connected socket read and written synchronously, as Beast's blocking calls do, but never
// waiting past a moment: a read waits until the deadline set last, a write until `write_stall`
// after each call. A wait that ends there fails with boost::asio::error::timed_out; a socket shut
// down from another thread ends the wait at once. A read that finds nothing tries again for
// `read_spin` before it sleeps: a client that asks again at once (the next thumbnail of a page)
// is then answered without the wake-up of a sleeping thread, which costs tens of microseconds on
// another processor. Not thread-safe; the socket is borrowed and put in non-blocking mode.
class DeadlineSocket {
public:
    using Clock = std::chrono::steady_clock;

    // Borrows `socket` (which must outlive this object); throws boost::system::system_error when
    // it cannot be made non-blocking.
    DeadlineSocket(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds write_stall,
                   std::chrono::microseconds read_spin = {});

    // Sets the moment after which reads fail.
    void read_until(Clock::time_point deadline) noexcept { read_deadline_ = deadline; }

    // Reads some bytes into `buffers`, waiting until the read deadline; sets `error` on failure.
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& error)
    {
        const Clock::time_point spin_end = std::min(Clock::now() + read_spin_, read_deadline_);
        for (;;) {
            const std::size_t got = socket_.read_some(buffers, error);
            if (error != boost::asio::error::would_block)
                return got;
            if (Clock::now() < spin_end)
                continue;
            if (!wait(false, read_deadline_, error))
                return 0;
        }
    }

    // As above; throws boost::system::system_error.
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers)
    {
        boost::system::error_code error;
        const std::size_t got = read_some(buffers, error);
        if (error)
            throw boost::system::system_error{error};
        return got;
    }

    // Writes some bytes of `buffers`, waiting at most the write stall; sets `error` on failure.
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, boost::system::error_code& error)
    {
        const Clock::time_point deadline = Clock::now() + write_stall_;
        for (;;) {
            const std::size_t sent = socket_.write_some(buffers, error);
            if (error != boost::asio::error::would_block)
                return sent;
            if (!wait(true, deadline, error))
                return 0;
        }
    }

    // As above; throws boost::system::system_error.
    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers)
    {
        boost::system::error_code error;
        const std::size_t sent = write_some(buffers, error);
        if (error)
            throw boost::system::system_error{error};
        return sent;
    }

private:
    // Waits until the socket can be written (`for_write`) or read, or until `deadline`; returns
    // whether it can, else sets `error` (timed_out, or the system's error).
    bool wait(bool for_write, Clock::time_point deadline, boost::system::error_code& error) noexcept;

    boost::asio::ip::tcp::socket& socket_;
    std::chrono::milliseconds write_stall_;
    std::chrono::microseconds read_spin_;
    Clock::time_point read_deadline_ = Clock::time_point::max();
};

} // namespace vistaro
