#include "ortelo/ui/declined_countries.hpp"

#include "platform/text.hpp"

namespace ortelo::ui {

bool DeclinedCountries::contains(std::string_view country_code) const
{
    const std::lock_guard lock{mutex_};
    return codes_.contains(platform::ascii_upper(country_code));
}

void DeclinedCountries::add(std::string_view country_code)
{
    const std::lock_guard lock{mutex_};
    codes_.insert(platform::ascii_upper(country_code));
}

} // namespace ortelo::ui
