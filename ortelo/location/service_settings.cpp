#include "ortelo/location/service_settings.hpp"

#include "ortelo/core/settings.hpp"
#include "suite/py_format.hpp"

namespace ortelo {

double setting_number(std::string_view key, double fallback) noexcept
{
    try {
        return S.number(key);
    } catch (...) {
        return fallback;
    }
}

std::string setting_number_text(std::string_view key, std::string_view fallback)
{
    try {
        const auto value = S.get(key);
        if (value.is_number_integer()) {
            return std::to_string(value.get<long long>());
        }
        if (value.is_number()) {
            return suite::float_repr(value.get<double>());
        }
    } catch (...) {
        // a missing setting falls back below
    }
    return std::string{fallback};
}

} // namespace ortelo
