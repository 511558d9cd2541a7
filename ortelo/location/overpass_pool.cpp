#include "ortelo/location/overpass_pool.hpp"

#include "ortelo/core/run_log.hpp"
#include "ortelo/location/service_settings.hpp"
#include "suite/http/http_client.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

namespace ortelo {

namespace {

// The tiny query that tells whether an interpreter answers at all.
constexpr std::string_view PROBE_QUERY = "[out:json][timeout:3];out;";
// The largest probe answer kept: the probe asks for nothing.
constexpr std::size_t MAX_PROBE_ANSWER_BYTES = 64 * 1024;

// Returns the system clock in seconds since the epoch.
double system_now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Returns whether a state counts as usable for all_overpass_down at `now`.
bool usable_now(const std::optional<EndpointState>& state, double now) noexcept
{
    if (!state) {
        return true;
    }
    switch (state->kind) {
    case EndpointState::Kind::Healthy:
        return true;
    case EndpointState::Kind::Dead:
        return false;
    case EndpointState::Kind::CoolingDown:
        return now >= state->until;
    }
    return false;
}

// Calls the status callback when there is one.
void report(const StatusCallback& status_callback, const std::string& line)
{
    if (status_callback) {
        status_callback(line);
    }
}

} // namespace

std::vector<std::string> OverpassEndpoints::all() const
{
    std::vector<std::string> urls = global;
    for (const auto& [url, countries] : restricted) {
        urls.push_back(url);
    }
    return urls;
}

const std::set<std::string>* OverpassEndpoints::countries_of(std::string_view url) const noexcept
{
    for (const auto& [address, countries] : restricted) {
        if (address == url) {
            return &countries;
        }
    }
    return nullptr;
}

OverpassEndpoints default_overpass_endpoints()
{
    return OverpassEndpoints{
        {"https://overpass-api.de/api/interpreter", "https://overpass.private.coffee/api/interpreter"},
        {{"https://overpass.osm.ch/api/interpreter", {"CH"}},
         {"https://overpass.openstreetmap.ie/api/interpreter", {"IE", "GB"}}},
    };
}

OverpassEndpoints overpass_endpoints_from_environment()
{
    const char* value = std::getenv("ORTELO_OVERPASS_URLS");
    if (value == nullptr) {
        return default_overpass_endpoints();
    }
    std::vector<std::string> urls;
    std::string_view rest{value};
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string entry = platform::trimmed(rest.substr(0, comma));
        if (!entry.empty()) {
            urls.push_back(entry);
        }
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    if (urls.empty()) {
        return default_overpass_endpoints();
    }
    OverpassEndpoints endpoints;
    if (urls.size() >= 4) {
        endpoints.global.assign(urls.begin(), urls.end() - 2);
        endpoints.restricted = {{urls[urls.size() - 2], {"CH"}}, {urls[urls.size() - 1], {"IE", "GB"}}};
    } else {
        endpoints.global = urls;
    }
    return endpoints;
}

std::string endpoint_host(std::string_view url)
{
    const auto slashes = url.find("//");
    if (slashes == std::string_view::npos) {
        return std::string{url};
    }
    const auto start = slashes + 2;
    const auto end = url.find('/', start);
    return std::string{url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)};
}

OverpassPool::OverpassPool(OverpassEndpoints endpoints, OverpassTiming timing)
    : endpoints_(std::move(endpoints)), timing_(std::move(timing))
{
}

int OverpassPool::check_overpass_endpoints(const StatusCallback& status_callback)
{
    {
        const std::lock_guard lock{mutex_};
        state_.clear();
    }
    const auto urls = endpoints_.all();
    for (const auto& url : urls) {
        const std::string host = endpoint_host(url);
        report(status_callback, "Testing " + host + "...");
        suite::HttpRequest request;
        request.url = url;
        request.query = {{"data", std::string{PROBE_QUERY}}};
        request.connect_timeout = timing_.probe_timeout;
        request.timeout = timing_.probe_timeout;
        request.max_body_bytes = MAX_PROBE_ANSWER_BYTES;
        try {
            const auto response = suite::http_fetch(request);
            const std::string status = std::to_string(response.status);
            if (response.status == 200 || response.status == 400) {
                set_state(url, EndpointState::healthy());
                log().info("Overpass OK: {} (HTTP {})", host, status);
                report(status_callback, "  " + host + ": OK");
            } else {
                set_state(url, EndpointState::dead());
                log().warn("Overpass DEAD at startup: {} (HTTP {})", host, status);
                report(status_callback, "  " + host + ": unavailable (HTTP " + status + ")");
            }
        } catch (const suite::HttpError& error) {
            set_state(url, EndpointState::dead());
            if (error.kind() == suite::HttpErrorKind::Timeout) {
                log().warn("Overpass DEAD at startup: {} (timeout)", host);
                report(status_callback, "  " + host + ": unavailable (timeout)");
            } else {
                log().warn("Overpass DEAD at startup: {} ({})", host, error.what());
                report(status_callback, "  " + host + ": unavailable (" + std::string{error.short_name()} + ")");
            }
        }
    }
    int healthy = 0;
    {
        const std::lock_guard lock{mutex_};
        healthy = static_cast<int>(std::count_if(state_.begin(), state_.end(), [](const auto& entry) {
            return entry.second.kind == EndpointState::Kind::Healthy;
        }));
    }
    log().info("Overpass endpoints: {}/{} alive", healthy, urls.size());
    return healthy;
}

std::vector<std::string> OverpassPool::_get_available_endpoints(std::string_view country_code)
{
    const double current = now();
    const std::string code = platform::ascii_upper(country_code);
    std::vector<std::string> available;
    for (const auto& url : endpoints_.all()) {
        if (const auto* countries = endpoints_.countries_of(url); countries != nullptr && !countries->contains(code)) {
            continue;
        }
        const std::lock_guard lock{mutex_};
        const auto found = state_.find(url);
        if (found == state_.end() || found->second.kind == EndpointState::Kind::Healthy) {
            available.push_back(url);
        } else if (found->second.kind == EndpointState::Kind::CoolingDown && current >= found->second.until) {
            found->second = EndpointState::healthy();
            available.push_back(url);
        }
    }
    return available;
}

bool OverpassPool::all_overpass_down() const
{
    const double current = now();
    return std::none_of(endpoints_.global.begin(), endpoints_.global.end(),
                        [&](const std::string& url) { return usable_now(state_of(url), current); });
}

bool OverpassPool::_overpass_unavailable() const
{
    return std::none_of(endpoints_.global.begin(), endpoints_.global.end(), [&](const std::string& url) {
        const auto state = state_of(url);
        return !state || state->kind == EndpointState::Kind::Healthy;
    });
}

void OverpassPool::_cooldown_endpoint(const std::string& url)
{
    const double seconds = setting_number("overpass_cooldown_sec", 60.0);
    set_state(url, EndpointState::cooling_until(now() + seconds));
    log().warn("Overpass cooldown {}s: {}", setting_number_text("overpass_cooldown_sec", "60"), endpoint_host(url));
}

std::map<std::string, EndpointState> OverpassPool::overpass_state() const
{
    const std::lock_guard lock{mutex_};
    return state_;
}

std::optional<EndpointState> OverpassPool::state_of(const std::string& url) const
{
    const std::lock_guard lock{mutex_};
    const auto found = state_.find(url);
    if (found == state_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void OverpassPool::set_state(const std::string& url, EndpointState state)
{
    const std::lock_guard lock{mutex_};
    state_[url] = state;
}

int OverpassPool::increment_skip_counter()
{
    const std::lock_guard lock{mutex_};
    return ++skip_counter_;
}

void OverpassPool::reset_skip_counter()
{
    const std::lock_guard lock{mutex_};
    skip_counter_ = 0;
}

int OverpassPool::skip_counter() const
{
    const std::lock_guard lock{mutex_};
    return skip_counter_;
}

double OverpassPool::now() const
{
    return timing_.now ? timing_.now() : system_now();
}

void OverpassPool::sleep(std::chrono::milliseconds duration) const
{
    if (timing_.sleep) {
        timing_.sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

OverpassPool& overpass_pool()
{
    static OverpassPool pool{overpass_endpoints_from_environment()};
    return pool;
}

int check_overpass_endpoints(const StatusCallback& status_callback)
{
    return overpass_pool().check_overpass_endpoints(status_callback);
}

std::vector<std::string> _get_available_endpoints(std::string_view country_code)
{
    return overpass_pool()._get_available_endpoints(country_code);
}

bool all_overpass_down()
{
    return overpass_pool().all_overpass_down();
}

bool _overpass_unavailable()
{
    return overpass_pool()._overpass_unavailable();
}

void _cooldown_endpoint(const std::string& url)
{
    overpass_pool()._cooldown_endpoint(url);
}

} // namespace ortelo
