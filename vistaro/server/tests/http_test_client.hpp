#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/verb.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vistaro_test {

// One reply as the client saw it; status 0 when the server closed the connection without one.
struct HttpAnswer {
    unsigned status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;
    bool keep_alive = false;  // whether the server keeps the connection open after this reply

    // Returns the value of the first header `name` (compared ignoring case), or nothing.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // Returns the header names in their order.
    [[nodiscard]] std::vector<std::string> header_names() const;
};

// A keep-alive HTTP/1.1 client of a server on 127.0.0.1, one connection for all its requests.
class HttpTestClient {
public:
    // Connects to 127.0.0.1:`port`; throws boost::system::system_error.
    explicit HttpTestClient(std::uint16_t port);

    // Sends one request (with "Host: 127.0.0.1:PORT" unless `host` says otherwise; an empty
    // `host` sends none) and reads its reply.
    HttpAnswer request(boost::beast::http::verb method, const std::string& target, const std::string& body = {},
                       std::optional<std::string> host = std::nullopt,
                       std::vector<std::pair<std::string, std::string>> extra = {});
    // Returns request(GET, target).
    HttpAnswer get(const std::string& target) { return request(boost::beast::http::verb::get, target); }

    // Sends bytes as they are, then reads one reply.
    HttpAnswer raw(std::string_view bytes);

    // Returns whether the server has closed this connection (waits for it up to ten seconds
    // when `wait` is set; an event wait, not a timing assumption).
    bool server_closed(bool wait = true);

    // Returns the client side's socket, so a test can reset it.
    [[nodiscard]] boost::asio::ip::tcp::socket& socket() noexcept { return socket_; }

private:
    HttpAnswer read_answer();

    std::uint16_t port_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
};

} // namespace vistaro_test
