#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vistaro {

// The answer of one page call: a JSON value, or the error text the page's promise is rejected
// with.
struct MethodAnswer {
    nlohmann::ordered_json value{};   // the result (null where the method gives nothing)
    std::optional<std::string> error{}; // set: the call failed with this text; value is null

    friend bool operator==(const MethodAnswer&, const MethodAnswer&) = default;
};

// A call the page made that cannot be answered as asked: a missing argument or one of the wrong
// type. Its message names the method, the argument and what was expected.
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The positional JSON arguments of one page call, with typed readers that throw ArgumentError
// (never crash) for a missing argument or one of the wrong type.
class CallArgs {
public:
    // Wraps `args` (a JSON array; anything else counts as no arguments) of `method`; borrows
    // `args`, which must outlive this object.
    CallArgs(std::string_view method, const nlohmann::ordered_json& args);

    // Returns argument `position` (0-based, named `name` in messages) as a text.
    [[nodiscard]] std::string text(std::size_t position, std::string_view name) const;
    // Returns argument `position` as a boolean; `fallback` when it is absent or null.
    [[nodiscard]] bool flag(std::size_t position, std::string_view name, bool fallback) const;
    // Returns argument `position` as a whole number (a number without fraction).
    [[nodiscard]] long long integer(std::size_t position, std::string_view name) const;
    // Returns argument `position` as it came, or null when absent.
    [[nodiscard]] const nlohmann::ordered_json& raw(std::size_t position) const;

private:
    // Throws the ArgumentError for argument `position` named `name` that should be `expected`.
    [[noreturn]] void refuse(std::size_t position, std::string_view name, std::string_view expected) const;

    std::string method_;
    const nlohmann::ordered_json& args_;
};

// The host's page-callable methods: name -> handler of the positional arguments. This table is
// what the page reaches as `window.host` and what tests call directly. Names beginning with "_"
// are the host's own and never enter it. Fill it before the page can call; calls may then come
// from any thread at once.
class MethodTable {
public:
    // A method: reads its arguments, returns its JSON result; throws ArgumentError for arguments
    // it cannot take and anything else for a failure whose message the page should see.
    using Handler = std::function<nlohmann::ordered_json(const CallArgs& args)>;

    // Adds the method `name`. Throws std::logic_error for an empty name, a name beginning with
    // "_" or one already present.
    void add(const std::string& name, Handler handler);

    // Returns the method names, in code-point order.
    [[nodiscard]] std::vector<std::string> names() const;

    // Returns whether `name` is a method of the table.
    [[nodiscard]] bool has(const std::string& name) const { return methods_.contains(name); }

    // Calls the method `name` with `args` (a JSON array) and returns its answer: its result, or
    // an error text for an unknown method, wrong arguments or any exception of the method.
    // Never throws.
    [[nodiscard]] MethodAnswer call(const std::string& name, const nlohmann::ordered_json& args) const noexcept;

private:
    std::map<std::string, Handler> methods_;
};

} // namespace vistaro
