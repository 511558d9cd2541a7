#include "ortelo/location/overpass_query.hpp"

#include "ortelo/core/run_log.hpp"
#include "ortelo/location/decimal_text.hpp"
#include "ortelo/location/service_settings.hpp"
#include "platform/event.hpp"
#include "suite/http/http_client.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace ortelo {

namespace {

// The tags that give a place its type, in order of preference.
constexpr std::string_view TYPE_TAGS[] = {"amenity", "tourism", "shop", "leisure", "building"};

// The largest Overpass answer kept: the named places of the widest search in a dense city.
constexpr std::size_t MAX_ANSWER_BYTES = 32 * 1024 * 1024;

// Calls the status callback when there is one.
void report(const OverpassQueryOptions& options, const std::string& line)
{
    if (options.status_callback) {
        options.status_callback(line);
    }
}

// Returns a text member of a JSON object, or "" when it is missing or not a text.
std::string text_member(const nlohmann::json& object, std::string_view key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    return found->get<std::string>();
}

// Returns the places of an answer's elements: named ones, each name once, typed by TYPE_TAGS.
// Elements that are not objects, or whose tags are not an object, are passed over.
std::vector<OverpassPoi> places_of(const nlohmann::json& elements)
{
    std::vector<OverpassPoi> places;
    std::set<std::string> seen;
    for (const auto& element : elements) {
        if (!element.is_object()) {
            continue;
        }
        const auto tags = element.find("tags");
        if (tags == element.end() || !tags->is_object()) {
            continue;
        }
        std::string name = text_member(*tags, "name");
        if (name.empty() || seen.contains(name)) {
            continue;
        }
        std::string type;
        for (const auto tag : TYPE_TAGS) {
            type = text_member(*tags, tag);
            if (!type.empty()) {
                break;
            }
        }
        seen.insert(name);
        places.push_back({std::move(name), std::move(type)});
    }
    return places;
}

// Marks every endpoint the country admits healthy and returns them in table order.
std::vector<std::string> force_endpoints(OverpassPool& pool, const std::string& country_code)
{
    const std::string code = platform::ascii_upper(country_code);
    std::vector<std::string> urls;
    for (const auto& url : pool.endpoints().all()) {
        if (const auto* countries = pool.endpoints().countries_of(url); countries != nullptr && !countries->contains(code)) {
            continue;
        }
        pool.set_state(url, EndpointState::healthy());
        urls.push_back(url);
    }
    return urls;
}

// What became of the wait for a cool-down to end.
enum class WaitOutcome { Waited, Cancelled };

// Holds the batch paused for overpass_cooldown_sec seconds, counting down through the callback
// and ending the countdown with 0 (also when cancelled). Clears the pause flag at the end unless
// it was already set when the wait began: a pause the user chose outlives the wait.
WaitOutcome wait_out_cooldown(const OverpassPool& pool, const OverpassQueryOptions& options)
{
    report(options, "All Overpass servers in cooldown, pausing...");
    log().warn("All Overpass endpoints in cooldown, pausing...");
    const bool paused_by_wait = options.pause_flag != nullptr && !options.pause_flag->is_set();
    if (paused_by_wait) {
        options.pause_flag->set();
    }
    auto finish = [&options, paused_by_wait](WaitOutcome outcome) {
        if (paused_by_wait) {
            options.pause_flag->clear();
        }
        if (options.cooldown_callback) {
            options.cooldown_callback(0);
        }
        return outcome;
    };
    const auto seconds = static_cast<long long>(std::max(0.0, std::floor(setting_number("overpass_cooldown_sec", 60.0))));
    for (long long remaining = seconds; remaining >= 1; --remaining) {
        if (options.cancel_flag != nullptr && options.cancel_flag->is_set()) {
            return finish(WaitOutcome::Cancelled);
        }
        if (options.cooldown_callback) {
            options.cooldown_callback(static_cast<int>(remaining));
        }
        pool.sleep(std::chrono::seconds(1));
    }
    return finish(WaitOutcome::Waited);
}

// What one endpoint's answer gave.
struct EndpointAnswer {
    bool answered = false;          // false: the endpoint failed and went into a cool-down
    std::vector<OverpassPoi> places;
};

// Sends the query to one endpoint; puts it into a cool-down when it fails.
EndpointAnswer ask_endpoint(OverpassPool& pool, const std::string& url, const std::string& query, double lat,
                            double lon, const OverpassQueryOptions& options)
{
    const std::string host = endpoint_host(url);
    const std::string cooldown = setting_number_text("overpass_cooldown_sec", "60");
    suite::HttpRequest request;
    request.url = url;
    request.query = {{"data", query}};
    request.connect_timeout = pool.query_timeout();
    request.timeout = pool.query_timeout();
    request.max_body_bytes = MAX_ANSWER_BYTES;
    try {
        const auto response = suite::http_fetch(request);
        if (response.status == 429) {
            log().warn("Overpass 429 from {}, trying next", url);
            report(options, "Rate limited by " + host + ", cooldown " + cooldown + "s...");
            pool._cooldown_endpoint(url);
            return {};
        }
        if (response.status == 504) {
            log().warn("Overpass 504 from {}, trying next", url);
            pool._cooldown_endpoint(url);
            return {};
        }
        if (response.status >= 400 && response.status <= 599) {
            throw std::runtime_error(std::to_string(response.status) + " Error for url: " + url);
        }
        const auto body = nlohmann::json::parse(response.body);
        if (!body.is_object()) {
            throw std::runtime_error("the answer is not a JSON object");
        }
        nlohmann::json elements = nlohmann::json::array();
        if (const auto found = body.find("elements"); found != body.end()) {
            if (!found->is_array()) {
                throw std::runtime_error("the answer's elements are not a list");
            }
            elements = *found;
        }
        EndpointAnswer answer{true, places_of(elements)};
        if (answer.places.empty() && options.radius_m >= setting_number("overpass_search10x_radius_m", 250.0)) {
            log().warn("Overpass 0 POIs at {:.5f},{:.5f} r={}m (elements={}, url={})", lat, lon,
                       plain_decimal(options.radius_m), elements.size(), url);
        }
        return answer;
    } catch (const suite::HttpError& error) {
        if (error.kind() == suite::HttpErrorKind::Timeout) {
            log().warn("Overpass timeout from {}", url);
            report(options, "Timeout from " + host + ", cooldown " + cooldown + "s...");
        } else {
            log().warn("Overpass error from {}: {}", url, error.what());
            report(options, "Error from " + host + ", cooldown " + cooldown + "s...");
        }
    } catch (const std::exception& error) {
        log().warn("Overpass error from {}: {}", url, error.what());
        report(options, "Error from " + host + ", cooldown " + cooldown + "s...");
    }
    pool._cooldown_endpoint(url);
    return {};
}

} // namespace

std::string overpass_query_text(double lat, double lon, double radius_m)
{
    const std::string around = plain_decimal(radius_m) + "," + plain_decimal(lat) + "," + plain_decimal(lon);
    return "[out:json][timeout:10];(node[\"name\"](around:" + around + ");way[\"name\"](around:" + around +
           "););out center tags;";
}

std::vector<OverpassPoi> query_overpass_pois(OverpassPool& pool, double lat, double lon,
                                             const OverpassQueryOptions& options)
{
    std::vector<std::string> urls;
    if (options.force_all_endpoints) {
        urls = force_endpoints(pool, options.country_code);
        report(options, "Trying all Overpass servers...");
    } else {
        urls = pool._get_available_endpoints(options.country_code);
    }

    if (urls.empty() && options.continue_on_fail) {
        const int skipped = pool.increment_skip_counter();
        if (skipped < setting_number("overpass_recheck_interval", 20.0)) {
            return {};
        }
        pool.reset_skip_counter();
        report(options, "Re-checking Overpass servers...");
        const int alive = pool.check_overpass_endpoints(options.status_callback);
        if (alive <= 0) {
            report(options, "All Overpass servers still down \u2014 continuing without POI");
            return {};
        }
        report(options, "Overpass back online (" + std::to_string(alive) + " server(s))");
        urls = pool._get_available_endpoints("");
    } else if (urls.empty()) {
        if (wait_out_cooldown(pool, options) == WaitOutcome::Cancelled) {
            return {};
        }
        urls = pool._get_available_endpoints("");
        if (urls.empty()) {
            report(options, "All Overpass servers unavailable");
            return {};
        }
    }

    const std::string query = overpass_query_text(lat, lon, options.radius_m);
    for (const auto& url : urls) {
        auto answer = ask_endpoint(pool, url, query, lat, lon, options);
        if (answer.answered) {
            return std::move(answer.places);
        }
    }
    report(options, "All Overpass servers failed for this query");
    return {};
}

std::vector<OverpassPoi> query_overpass_pois(double lat, double lon, const OverpassQueryOptions& options)
{
    return query_overpass_pois(overpass_pool(), lat, lon, options);
}

} // namespace ortelo
