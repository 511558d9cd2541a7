#pragma once

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/core/geo_info.hpp"
#include "ortelo/location/overpass_pool.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ortelo {

// The User-Agent every Nominatim request carries, as the service's usage policy asks.
inline constexpr std::string_view NOMINATIM_USER_AGENT = "Ortelo/1.0";

// The public Nominatim service.
inline constexpr std::string_view DEFAULT_NOMINATIM_URL = "https://nominatim.openstreetmap.org";

// Returns the base address of the Nominatim service (its "/reverse" path is asked):
// ORTELO_NOMINATIM_URL when set and not empty, else the public service; no trailing "/".
[[nodiscard]] std::string nominatim_base_url();

// Returns _nominatim_state: nothing before any request was answered or failed, true after a
// request that returned a place, false after a failed request. Safe from any thread.
[[nodiscard]] std::optional<bool> nominatim_state() noexcept;

// Sets _nominatim_state (the geocoders do; a new process starts with nothing).
void _set_nominatim_state(std::optional<bool> state) noexcept;

// Clock, waits and time-out of a geocoder; tests replace them.
struct GeocoderTiming {
    std::function<double()> now{};                           // seconds on a steady clock; empty: steady_clock
    std::function<void(std::chrono::milliseconds)> sleep{};  // empty: this thread sleeps
    std::chrono::milliseconds timeout{10'000};               // for the answer of one request
};

// Turns positions into location records from the geocode cache or, failing that, from one
// Nominatim request, never starting two requests less than 1.1 s apart. Used by one thread at a time.
class ReverseGeocoder {
public:
    // Makes a geocoder that reads and stores through `cache` (not owned; it must outlive the
    // geocoder) and asks the service at `base_url`. Sends nothing.
    explicit ReverseGeocoder(GeoCache& cache, GeocoderTiming timing = {}, std::string base_url = nominatim_base_url());

    // Returns the place of a position and whether it came from the cache: a cached place within
    // the cache radius at once, else the service's answer (stored in the cache; with an upper-case
    // country_code), else nothing. A failed request sets _nominatim_state false, logs
    // "Nominatim exception: ..." and reports "Nominatim error: ..."; a position without a place
    // ("Unable to geocode") gives nothing silently. Cache errors and an answer whose address parts
    // are not texts throw.
    [[nodiscard]] std::pair<std::optional<GeoInfo>, bool> geocode(double lat, double lon,
                                                                  const StatusCallback& status_callback = {});

    // Waits until 1.1 s have passed since the latest request began, reporting
    // "Nominatim rate limit, waiting Ns..." first when more than 0.5 s remain.
    void _rate_limit(const StatusCallback& status_callback = {});

private:
    // Returns the current time of the geocoder's clock in seconds.
    [[nodiscard]] double now() const;

    GeoCache& cache_;          // the store read first and written with every fresh answer
    GeocoderTiming timing_;    // clock, waits and time-out
    std::string base_url_;     // the service address, without "/reverse"
    std::optional<double> last_request_time_;  // start of the latest request; none before the first
};

} // namespace ortelo
