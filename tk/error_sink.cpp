#include "tk/error_sink.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace tk {

namespace {

void to_stderr(std::string_view message) noexcept
{
    std::fprintf(stderr, "tk: %.*s\n", static_cast<int>(message.size()), message.data());
}

} // namespace

void ErrorSink::set(Reporter reporter)
{
    reporter_ = std::move(reporter);
}

void ErrorSink::report(std::string_view message) const noexcept
{
    if (!reporter_) {
        to_stderr(message);
        return;
    }
    try {
        reporter_(message);
    } catch (...) {
        to_stderr(message);
    }
}

void ErrorSink::report_exception(std::string_view where, std::string_view what) const noexcept
{
    try {
        std::string message(where);
        message += ": ";
        message += what;
        report(message);
    } catch (...) {
        to_stderr(what);
    }
}

} // namespace tk
