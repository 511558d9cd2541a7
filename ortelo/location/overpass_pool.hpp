#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ortelo {

// Receives one line of status text; called on the thread that does the work.
using StatusCallback = std::function<void(const std::string&)>;

// The Overpass API interpreter addresses Ortelo knows.
struct OverpassEndpoints {
    // OVERPASS_ENDPOINTS_GLOBAL: addresses usable for any position, in the order tried.
    std::vector<std::string> global{};
    // OVERPASS_ENDPOINTS_RESTRICTED: addresses usable only in some countries (upper-case ISO codes), in order.
    std::vector<std::pair<std::string, std::set<std::string>>> restricted{};

    // Returns OVERPASS_ENDPOINTS: the global addresses, then the restricted ones, in order.
    [[nodiscard]] std::vector<std::string> all() const;
    // Returns the countries a restricted address serves, or null for an unrestricted address.
    [[nodiscard]] const std::set<std::string>* countries_of(std::string_view url) const noexcept;
};

// Returns the public endpoints: two for any position, one for Switzerland, one for Ireland and
// Great Britain.
[[nodiscard]] OverpassEndpoints default_overpass_endpoints();

// Returns the endpoints named by ORTELO_OVERPASS_URLS (comma-separated, blanks around entries
// ignored): with four or more entries the last two are the restricted ones (first "CH", then
// "IE" and "GB") and the others are global; with fewer, all are global. Unset or empty: the defaults.
[[nodiscard]] OverpassEndpoints overpass_endpoints_from_environment();

// Returns the host of an endpoint: the text between the first "//" and the next "/".
[[nodiscard]] std::string endpoint_host(std::string_view url);

// The health of one endpoint; an endpoint without a state is untested and counts as healthy.
struct EndpointState {
    enum class Kind { Healthy, Dead, CoolingDown };
    Kind kind = Kind::Healthy;
    double until = 0.0;  // CoolingDown: end of the cool-down, seconds since the epoch

    // Returns a healthy state.
    [[nodiscard]] static EndpointState healthy() noexcept { return {Kind::Healthy, 0.0}; }
    // Returns a dead state.
    [[nodiscard]] static EndpointState dead() noexcept { return {Kind::Dead, 0.0}; }
    // Returns a cool-down that ends at `end` (seconds since the epoch).
    [[nodiscard]] static EndpointState cooling_until(double end) noexcept { return {Kind::CoolingDown, end}; }
    friend bool operator==(const EndpointState&, const EndpointState&) = default;
};

// Clock, waits and time-outs of the pool and its queries; tests replace them.
struct OverpassTiming {
    std::function<double()> now{};                                 // seconds since the epoch; empty: system clock
    std::function<void(std::chrono::milliseconds)> sleep{};        // empty: this thread sleeps
    std::chrono::milliseconds probe_timeout{6'000};                // per endpoint probe
    std::chrono::milliseconds query_timeout{8'000};                // per endpoint query
};

// The pool of Overpass endpoints with the health of each. Safe to use from any thread: each
// single read or change of the state takes the pool's lock, which is never held during a request.
class OverpassPool {
public:
    // Makes a pool in which every endpoint is untested and the skip counter is 0.
    explicit OverpassPool(OverpassEndpoints endpoints, OverpassTiming timing = {});

    // Returns the endpoint tables.
    [[nodiscard]] const OverpassEndpoints& endpoints() const noexcept { return endpoints_; }

    // Probes every endpoint in turn (GET with a tiny query), replacing all states: 200 or 400 is
    // healthy, anything else dead. Reports each step to `status_callback` and logs the outcome.
    // Returns the number of healthy endpoints.
    int check_overpass_endpoints(const StatusCallback& status_callback = {});

    // Returns the endpoints usable now for a photo in `country_code` (any case; "" admits no
    // restricted endpoint), in table order. Ends cool-downs that have run out (sets them healthy).
    [[nodiscard]] std::vector<std::string> _get_available_endpoints(std::string_view country_code = "");

    // Returns true when no global endpoint is usable now (a run-out cool-down counts as usable).
    [[nodiscard]] bool all_overpass_down() const;

    // Returns true when no global endpoint is known healthy or untested (a run-out cool-down
    // still counts as unavailable).
    [[nodiscard]] bool _overpass_unavailable() const;

    // Puts `url` into a cool-down of overpass_cooldown_sec seconds from now, whatever its state;
    // logs a warning.
    void _cooldown_endpoint(const std::string& url);

    // Returns a copy of the states (_overpass_state); endpoints without one are untested.
    [[nodiscard]] std::map<std::string, EndpointState> overpass_state() const;

    // Returns the state of one endpoint, or nothing when it is untested.
    [[nodiscard]] std::optional<EndpointState> state_of(const std::string& url) const;

    // Sets the state of one endpoint.
    void set_state(const std::string& url, EndpointState state);

    // Adds one to the skip counter and returns the new value.
    int increment_skip_counter();

    // Sets the skip counter back to 0.
    void reset_skip_counter();

    // Returns the skip counter (_overpass_skip_counter).
    [[nodiscard]] int skip_counter() const;

    // Returns the current time in seconds since the epoch (the pool's clock).
    [[nodiscard]] double now() const;

    // Waits for `duration` with the pool's sleep.
    void sleep(std::chrono::milliseconds duration) const;

    // Returns the time-out of one query request.
    [[nodiscard]] std::chrono::milliseconds query_timeout() const noexcept { return timing_.query_timeout; }

private:
    OverpassEndpoints endpoints_;
    OverpassTiming timing_;
    mutable std::mutex mutex_;
    std::map<std::string, EndpointState> state_;
    int skip_counter_ = 0;
};

// Returns the process-wide pool, made on first use from overpass_endpoints_from_environment().
[[nodiscard]] OverpassPool& overpass_pool();

// Probes the process-wide pool (OverpassPool::check_overpass_endpoints); returns the healthy count.
int check_overpass_endpoints(const StatusCallback& status_callback = {});
// Returns the process-wide pool's usable endpoints for a country (OverpassPool::_get_available_endpoints).
[[nodiscard]] std::vector<std::string> _get_available_endpoints(std::string_view country_code = "");
// Returns whether no global endpoint of the process-wide pool is usable now.
[[nodiscard]] bool all_overpass_down();
// Returns whether no global endpoint of the process-wide pool is known healthy.
[[nodiscard]] bool _overpass_unavailable();
// Puts an endpoint of the process-wide pool into a cool-down.
void _cooldown_endpoint(const std::string& url);

} // namespace ortelo
