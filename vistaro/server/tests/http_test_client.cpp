#include "vistaro/server/tests/http_test_client.hpp"

#include "platform/text.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>

namespace vistaro_test {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// The free room of a client's read buffer.
constexpr std::size_t READ_ROOM = 64 * 1024;

} // namespace

std::optional<std::string> HttpAnswer::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (platform::ascii_equal_ignoring_case(key, name))
            return value;
    return std::nullopt;
}

std::vector<std::string> HttpAnswer::header_names() const
{
    std::vector<std::string> names;
    for (const auto& [key, value] : headers)
        names.push_back(key);
    return names;
}

HttpTestClient::HttpTestClient(std::uint16_t port) : port_{port}, socket_{io_}
{
    socket_.connect(tcp::endpoint{boost::asio::ip::make_address_v4("127.0.0.1"), port});
    // Beast reads no more than the buffer's free room at a time (at least 512 bytes), and the
    // parser takes each piece out of it, so a small buffer reads a thumbnail a few hundred bytes a
    // call; with this room a reply comes in 64 KiB reads, as a browser takes it.
    buffer_.reserve(READ_ROOM);
}

HttpAnswer HttpTestClient::request(http::verb method, const std::string& target, const std::string& body,
                                   std::optional<std::string> host,
                                   std::vector<std::pair<std::string, std::string>> extra)
{
    http::request<http::string_body> message{method, target, 11};
    const std::string host_value = host.value_or("127.0.0.1:" + std::to_string(port_));
    if (!host_value.empty())
        message.set(http::field::host, host_value);
    for (const auto& [name, value] : extra)
        message.set(name, value);
    if (method == http::verb::post || !body.empty()) {
        message.body() = body;
        message.prepare_payload();
    }
    boost::system::error_code error;
    http::write(socket_, message, error);
    if (error)
        return {};
    return read_answer();
}

HttpAnswer HttpTestClient::raw(std::string_view bytes)
{
    boost::system::error_code error;
    boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), error);
    if (error)
        return {};
    return read_answer();
}

HttpAnswer HttpTestClient::read_answer()
{
    http::response_parser<http::string_body> parser;
    parser.body_limit(1ULL << 30);
    parser.eager(true);
    boost::system::error_code error;
    http::read(socket_, buffer_, parser, error);
    if (error)
        return {};
    auto message = parser.release();
    HttpAnswer answer;
    answer.status = message.result_int();
    answer.reason = std::string{message.reason()};
    for (const auto& field : message)
        answer.headers.emplace_back(std::string{field.name_string()}, std::string{field.value()});
    answer.keep_alive = message.keep_alive();
    answer.body = std::move(message.body());
    return answer;
}

bool HttpTestClient::server_closed(bool wait)
{
    pollfd entry{socket_.native_handle(), POLLIN | POLLRDHUP, 0};
    if (::poll(&entry, 1, wait ? 10'000 : 0) <= 0)
        return false;
    char byte = 0;
    const auto got = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace vistaro_test
