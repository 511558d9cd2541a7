#include "tagmend/sync/json_values.hpp"

#include "suite/exiftool/grouped_fields.hpp"
#include "platform/text.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tagmend {

bool is_empty_value(const nlohmann::json& value) noexcept
{
    if (value.is_null()) {
        return true;
    }
    if (value.is_boolean()) {
        return !value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() == 0.0;
    }
    if (value.is_string() || value.is_array() || value.is_object()) {
        return value.empty() || (value.is_string() && value.get_ref<const std::string&>().empty());
    }
    return false;
}

const nlohmann::json& member_or_null(const nlohmann::json& object, const std::string& key) noexcept
{
    static const nlohmann::json null_value;
    if (!object.is_object()) {
        return null_value;
    }
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

std::string value_text(const nlohmann::json& value)
{
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump();
}

double value_number(const nlohmann::json& value)
{
    if (is_empty_value(value)) {
        return 0.0;
    }
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const std::string text = platform::trimmed(value.get_ref<const std::string&>());
        const char* first = text.data();
        if (!text.empty() && text.front() == '+') {
            ++first;
        }
        double number = 0.0;
        const auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
        if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) {
            return number;
        }
    }
    throw std::runtime_error("not a number: " + value_text(value));
}

long long value_integer(const nlohmann::json& value)
{
    if (is_empty_value(value)) {
        return 0;
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) > 9.0e18) {
            throw std::runtime_error("not a whole number: " + value.dump());
        }
        return static_cast<long long>(std::trunc(number));
    }
    if (value.is_string()) {
        const std::string text = platform::trimmed(value.get_ref<const std::string&>());
        const char* first = text.data();
        if (!text.empty() && text.front() == '+') {
            ++first;
        }
        long long number = 0;
        const auto [end, error] = std::from_chars(first, text.data() + text.size(), number);
        if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) {
            return number;
        }
        // ExifTool prints reals such as MWG's applied dimensions as "4000.0": their whole part.
        if (const auto decimal = suite::finite_number(text); decimal && std::fabs(*decimal) <= 9.0e18) {
            return static_cast<long long>(std::trunc(*decimal));
        }
    }
    throw std::runtime_error("not a whole number: " + value_text(value));
}

} // namespace tagmend
