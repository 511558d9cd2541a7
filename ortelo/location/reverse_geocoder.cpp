#include "ortelo/location/reverse_geocoder.hpp"

#include "ortelo/core/run_log.hpp"
#include "ortelo/location/decimal_text.hpp"
#include "suite/http/http_client.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ortelo {

namespace {

// Least spacing of two request starts, in seconds.
constexpr double REQUEST_SPACING_S = 1.1;
// The largest reverse-geocoding answer kept: one place's address is a few kilobytes.
constexpr std::size_t MAX_ANSWER_BYTES = 1024 * 1024;

// _nominatim_state: -1 nothing yet, 0 false, 1 true.
std::atomic<int> nominatim_state_value{-1};

// A request that failed; its text follows "Nominatim exception: ".
class RequestFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the first non-empty text among the address members `keys`, or "". Throws when a
// member is present but not a text.
std::string first_text(const nlohmann::json& address, std::initializer_list<std::string_view> keys)
{
    for (const auto key : keys) {
        const auto found = address.find(key);
        if (found == address.end() || found->is_null()) {
            continue;
        }
        if (!found->is_string()) {
            throw std::runtime_error("Nominatim answer: address part \"" + std::string{key} + "\" is not a text");
        }
        if (!found->get_ref<const std::string&>().empty()) {
            return found->get<std::string>();
        }
    }
    return {};
}

// Returns the location record of an answer's address object.
GeoInfo record_of(const nlohmann::json& address)
{
    GeoInfo info;
    info.country = first_text(address, {"country"});
    info.country_code = platform::ascii_upper(first_text(address, {"country_code"}));
    info.state = first_text(address, {"state"});
    info.city = first_text(address, {"city", "town", "village", "municipality"});
    info.sublocation = first_text(address, {"suburb", "neighbourhood", "quarter"});
    info.poi = first_text(address, {"amenity", "tourism", "shop", "leisure"});
    return info;
}

// Sends the reverse request and returns the answer's address object, or nothing when the
// service knows no place there. Throws RequestFailed for every failure of the request.
std::optional<nlohmann::json> ask_service(const std::string& base_url, double lat, double lon,
                                          std::chrono::milliseconds timeout)
{
    if (!std::isfinite(lat) || !std::isfinite(lon)) {
        throw RequestFailed{"Point coordinates must be finite."};
    }
    if (lat < -90.0 || lat > 90.0) {
        throw RequestFailed{"Latitude must be in the [-90; 90] range."};
    }
    if (lon < -180.0 || lon > 180.0) {
        throw RequestFailed{"Longitude must be in the [-180; 180] range."};
    }
    suite::HttpRequest request;
    request.url = base_url + "/reverse";
    request.query = {{"lat", plain_decimal(lat)},
                     {"lon", plain_decimal(lon)},
                     {"format", "json"},
                     {"accept-language", "en"},
                     {"addressdetails", "1"}};
    request.headers = {{"User-Agent", std::string{NOMINATIM_USER_AGENT}}};
    request.connect_timeout = timeout;
    request.timeout = timeout;
    request.max_body_bytes = MAX_ANSWER_BYTES;
    suite::HttpResponse response;
    try {
        response = suite::http_fetch(request);
    } catch (const suite::HttpError& error) {
        if (error.kind() == suite::HttpErrorKind::Timeout) {
            throw RequestFailed{std::string{"Service timed out: "} + error.what()};
        }
        throw RequestFailed{error.what()};
    }
    if (response.status != 200) {
        throw RequestFailed{"Non-successful status code " + std::to_string(response.status)};
    }
    const auto answer = nlohmann::json::parse(response.body, nullptr, false);
    if (answer.is_discarded()) {
        throw RequestFailed{"Could not parse the service's answer as JSON"};
    }
    if (answer.is_null() || ((answer.is_object() || answer.is_array()) && answer.empty())) {
        return std::nullopt;
    }
    if (!answer.is_object()) {
        throw RequestFailed{"The service's answer is not a JSON object"};
    }
    if (const auto error = answer.find("error"); error != answer.end()) {
        if (error->is_string() && error->get_ref<const std::string&>() == "Unable to geocode") {
            return std::nullopt;
        }
        throw RequestFailed{error->is_string() ? error->get<std::string>() : error->dump()};
    }
    const auto address = answer.find("address");
    if (address == answer.end() || address->is_null()) {
        return nlohmann::json::object();
    }
    if (!address->is_object()) {
        throw std::runtime_error("Nominatim answer: address is not an object");
    }
    return *address;
}

} // namespace

std::string nominatim_base_url()
{
    const char* value = std::getenv("ORTELO_NOMINATIM_URL");
    std::string url = value != nullptr ? std::string{value} : std::string{};
    while (!url.empty() && (url.back() == '/' || std::isspace(static_cast<unsigned char>(url.back())) != 0)) {
        url.pop_back();
    }
    const auto first = url.find_first_not_of(" \t");
    url = first == std::string::npos ? std::string{} : url.substr(first);
    return url.empty() ? std::string{DEFAULT_NOMINATIM_URL} : url;
}

std::optional<bool> nominatim_state() noexcept
{
    const int value = nominatim_state_value.load();
    if (value < 0) {
        return std::nullopt;
    }
    return value == 1;
}

void _set_nominatim_state(std::optional<bool> state) noexcept
{
    nominatim_state_value.store(state ? (*state ? 1 : 0) : -1);
}

ReverseGeocoder::ReverseGeocoder(GeoCache& cache, GeocoderTiming timing, std::string base_url)
    : cache_(cache), timing_(std::move(timing)), base_url_(std::move(base_url))
{
}

std::pair<std::optional<GeoInfo>, bool> ReverseGeocoder::geocode(double lat, double lon,
                                                                 const StatusCallback& status_callback)
{
    if (auto cached = cache_.lookup(lat, lon)) {
        return {std::move(cached), true};
    }
    _rate_limit(status_callback);
    last_request_time_ = now();

    std::optional<nlohmann::json> address;
    try {
        address = ask_service(base_url_, lat, lon, timing_.timeout);
    } catch (const RequestFailed& failure) {
        _set_nominatim_state(false);
        log().error("Nominatim exception: {}", failure.what());
        if (status_callback) {
            status_callback(std::string{"Nominatim error: "} + failure.what());
        }
        return {std::nullopt, false};
    }
    if (!address) {
        return {std::nullopt, false};
    }
    _set_nominatim_state(true);
    GeoInfo record = record_of(*address);
    cache_.store(lat, lon, record.country, record.state, record.city, record.sublocation, record.poi);
    return {std::move(record), false};
}

void ReverseGeocoder::_rate_limit(const StatusCallback& status_callback)
{
    if (!last_request_time_) {
        return;
    }
    const double wait = REQUEST_SPACING_S - (now() - *last_request_time_);
    // Whole microseconds, so clock rounding noise never turns into a wait of its own.
    const long long wait_us = std::llround(wait * 1e6);
    if (wait_us <= 0) {
        return;
    }
    if (status_callback && wait_us > 500'000) {
        status_callback(fmt::format("Nominatim rate limit, waiting {:.0f}s...", wait));
    }
    const auto duration = std::chrono::milliseconds{(wait_us + 999) / 1000};
    if (timing_.sleep) {
        timing_.sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

double ReverseGeocoder::now() const
{
    if (timing_.now) {
        return timing_.now();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace ortelo
