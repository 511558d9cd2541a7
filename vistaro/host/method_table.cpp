/*
 * Answers page calls by name: call finds the handler, wraps the JSON arguments in a CallArgs and
 * turns the handler's result or exception into a MethodAnswer. The typed readers all fetch through
 * raw, so to them a missing argument and an explicit null look the same; a refused one leaves the
 * handler as an ArgumentError, which call turns into error text. No lock guards the table, so
 * adding must be over before calls arrive from other threads.
 */
#include "vistaro/host/method_table.hpp"

#include "platform/error_text.hpp"

#include <cmath>

namespace vistaro {

namespace {

// The value of an argument that is not there.
const nlohmann::ordered_json NO_ARGUMENT{};

} // namespace

CallArgs::CallArgs(std::string_view method, const nlohmann::ordered_json& args) : method_{method}, args_{args} {}

const nlohmann::ordered_json& CallArgs::raw(std::size_t position) const
{
    if (!args_.is_array() || position >= args_.size()) {
        return NO_ARGUMENT;
    }
    return args_[position];
}

void CallArgs::refuse(std::size_t position, std::string_view name, std::string_view expected) const
{
    // Positions count from 0 in the code but from 1 in the message: position 0 is reported as
    // "argument 1".
    throw ArgumentError{method_ + ": argument " + std::to_string(position + 1) + " (" + std::string{name} +
                        ") must be " + std::string{expected}};
}

std::string CallArgs::text(std::size_t position, std::string_view name) const
{
    const auto& value = raw(position);
    if (!value.is_string()) {
        refuse(position, name, "a text");
    }
    return value.get<std::string>();
}

bool CallArgs::flag(std::size_t position, std::string_view name, bool fallback) const
{
    const auto& value = raw(position);
    if (value.is_null()) {
        return fallback;
    }
    if (!value.is_boolean()) {
        refuse(position, name, "true or false");
    }
    return value.get<bool>();
}

long long CallArgs::integer(std::size_t position, std::string_view name) const
{
    const auto& value = raw(position);
    if (value.is_number_integer()) {
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Accepts 2.0 as 2 and refuses 2.5. The bound lies below 2^53 (about 9.007e15), so the
        // cast is exact and cannot overflow.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15) {
            return static_cast<long long>(number);
        }
    }
    refuse(position, name, "a whole number");
}

void MethodTable::add(const std::string& name, Handler handler)
{
    if (name.empty() || name.front() == '_') {
        throw std::logic_error{"not a page method name: \"" + name + "\""};
    }
    if (!methods_.emplace(name, std::move(handler)).second) {
        throw std::logic_error{"page method added twice: " + name};
    }
}

std::vector<std::string> MethodTable::names() const
{
    std::vector<std::string> names;
    names.reserve(methods_.size());
    for (const auto& [name, handler] : methods_) {
        names.push_back(name);
    }
    return names;
}

MethodAnswer MethodTable::call(const std::string& name, const nlohmann::ordered_json& args) const noexcept
{
    try {
        const auto method = methods_.find(name);
        if (method == methods_.end()) {
            return {nullptr, "no such host method: " + name};
        }
        return {method->second(CallArgs{name, args}), std::nullopt};
    } catch (...) {
        // Fetching the error text may throw too, and an exception leaving this noexcept method
        // would end the program. The empty text still marks the call as failed, because error is
        // set.
        try {
            return {nullptr, platform::current_error_text()};
        } catch (...) {
            return {nullptr, std::string{}};
        }
    }
}

} // namespace vistaro
