#include "ortelo/core/settings.hpp"

#include <stdexcept>

namespace ortelo {

// Order matters: S is built from DEFAULT_SETTINGS, defined first in this file.
const nlohmann::ordered_json DEFAULT_SETTINGS = {
    {"custom_poi_radius_m", 50},
    {"cluster_radius_m", 30},
    {"overpass_query_radius_m", 25},
    {"auto_match_radius_m", 50},
    {"cache_radius_m", 100},
    {"session_poi_filter_radius_m", 100},
    {"overpass_fallback_radius_m", 100},
    {"overpass_search10x_radius_m", 250},
    {"geonames_search_radius_m", 40},
    {"geonames_wide_radius_m", 100},
    {"overpass_max_search_radius_m", 2000},
    {"overpass_cooldown_sec", 60},
    {"overpass_recheck_interval", 20},
    {"ai_api_key", ""},
    {"ai_endpoint", std::string{DEFAULT_AI_ENDPOINT}},
    {"ai_model", "kimi-k2.5"},
    {"ai_max_image_px", 1024},
    {"ai_max_tokens", 4096},
    {"ai_language", "English"},
    {"ai_agents", 3},
    {"private_password", ""},
};

Settings S;

std::atomic<double> CACHE_RADIUS_METERS{100.0};
std::atomic<double> DEGREE_OFFSET{100.0 / 111000.0};
std::atomic<double> CUSTOM_POI_RADIUS_M{50.0};
std::atomic<double> CLUSTER_RADIUS_M{30.0};

namespace {

// Returns the entry of `values` under `key`; throws std::out_of_range when it has none.
const nlohmann::ordered_json& entry(const nlohmann::ordered_json& values, std::string_view key)
{
    const auto it = values.find(key);
    if (it == values.end()) {
        throw std::out_of_range{"unknown setting: " + std::string{key}};
    }
    return *it;
}

} // namespace

Settings::Settings() : values_(DEFAULT_SETTINGS) {}

nlohmann::ordered_json Settings::get(std::string_view key) const
{
    std::lock_guard lock{mutex_};
    return entry(values_, key);
}

double Settings::number(std::string_view key) const
{
    std::lock_guard lock{mutex_};
    const auto& value = entry(values_, key);
    if (!value.is_number()) {
        throw std::domain_error{"setting " + std::string{key} + " is not a number"};
    }
    return value.get<double>();
}

std::string Settings::text(std::string_view key) const
{
    std::lock_guard lock{mutex_};
    const auto& value = entry(values_, key);
    if (!value.is_string()) {
        throw std::domain_error{"setting " + std::string{key} + " is not a text"};
    }
    return value.get<std::string>();
}

void Settings::set(std::string_view key, nlohmann::ordered_json value)
{
    std::lock_guard lock{mutex_};
    const auto it = values_.find(key);
    if (it == values_.end()) {
        throw std::out_of_range{"unknown setting: " + std::string{key}};
    }
    *it = std::move(value);
}

nlohmann::ordered_json Settings::snapshot() const
{
    std::lock_guard lock{mutex_};
    return values_;
}

void Settings::reset_to_defaults()
{
    std::lock_guard lock{mutex_};
    values_ = DEFAULT_SETTINGS;
}

void _apply_settings()
{
    const double cache_radius = S.number("cache_radius_m");
    CACHE_RADIUS_METERS = cache_radius;
    DEGREE_OFFSET = cache_radius / 111000.0;
    CUSTOM_POI_RADIUS_M = S.number("custom_poi_radius_m");
    CLUSTER_RADIUS_M = S.number("cluster_radius_m");
}

} // namespace ortelo
