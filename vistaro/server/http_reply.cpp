/*
 * Builds complete Reply values for the server to send: a status, headers in writing order, and a
 * body held in the reply or as shared bytes. A builder that sets a body takes Content-Length from
 * its final bytes, so the body must not change afterwards. The error page relies on the reason
 * phrase and escaping helpers. No state is kept between calls.
 */
#include "vistaro/server/http_reply.hpp"

#include "suite/py_json.hpp"
#include "vistaro/page/page_files.hpp"

#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

#include <ctime>

namespace vistaro {

Reply json_reply(const nlohmann::ordered_json& value, unsigned status)
{
    Reply reply;
    reply.status = status;
    reply.body = suite::py_json_dumps(value, {.indent = -1, .ensure_ascii = false});
    // Counts bytes, not characters: {"a": "é"} has 10 characters but a length of 11, as é stays
    // two UTF-8 bytes.
    reply.headers = {{"Content-Type", "application/json; charset=utf-8"},
                     {"Content-Length", std::to_string(reply.body.size())}};
    return reply;
}

Reply error_reply(unsigned status, std::string_view message)
{
    Reply reply;
    reply.status = status;
    const auto reason = reason_phrase(status);
    std::string text = fmt::format("<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
                                   "<title>{0} {1}</title></head>\n<body>\n<h1>{0} {1}</h1>\n",
                                   status, reason);
    if (!message.empty())
        text += fmt::format("<p>{}</p>\n", html_escape(message));
    text += "</body>\n</html>\n";
    reply.body = std::move(text);
    reply.headers = {{"Connection", "close"},
                     {"Content-Type", "text/html; charset=utf-8"},
                     {"Content-Length", std::to_string(reply.body.size())}};
    // The header tells the client, this flag tells the server; change both together.
    reply.close = true;
    return reply;
}

Reply jpeg_reply(std::string jpeg, std::string_view cache_control)
{
    return jpeg_reply(std::make_shared<const std::string>(std::move(jpeg)), cache_control);
}

Reply jpeg_reply(std::shared_ptr<const std::string> jpeg, std::string_view cache_control)
{
    Reply reply;
    // The size must be read before the pointer is moved into the reply below.
    reply.headers = {{"Content-Type", "image/jpeg"},
                     {"Content-Length", std::to_string(jpeg->size())},
                     {"Cache-Control", std::string{cache_control}}};
    reply.shared_body = std::move(jpeg);
    return reply;
}

Reply file_reply(std::string_view content, std::string_view content_type)
{
    Reply reply;
    reply.headers = {{"Content-Type", std::string{content_type}},
                     {"Content-Length", std::to_string(content.size())},
                     {"Cache-Control", "no-store"},
                     {"Content-Security-Policy", std::string{PAGE_POLICY}}};
    // Copied, so the caller's view need not outlive the reply.
    reply.body = std::string{content};
    return reply;
}

Reply preflight_reply()
{
    Reply reply;
    reply.status = 204;
    reply.headers = {{"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                     {"Access-Control-Allow-Headers", "Content-Type"}};
    return reply;
}

std::string_view reason_phrase(unsigned status) noexcept
{
    // Beast returns a view of static text, so the result stays valid after the call.
    const auto text = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(status));
    return {text.data(), text.size()};
}

std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an inserted reference is not escaped again: "a<b"
    // gives "a&lt;b".
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#x27;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string http_date(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    // Fixed English names, independent of the locale; tm_wday counts from Sunday as 0 and tm_mon
    // from January as 0.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_year counts from 1900, so 94 prints as 1994.
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[utc.tm_wday], utc.tm_mday, months[utc.tm_mon],
                       utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

} // namespace vistaro
