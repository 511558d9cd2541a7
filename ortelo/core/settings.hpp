#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace ortelo {

// The 21 default settings, in the order of the stored settings object.
extern const nlohmann::ordered_json DEFAULT_SETTINGS;

// The default base address of the chat-completions service.
inline constexpr std::string_view DEFAULT_AI_ENDPOINT = "https://api.moonshot.ai/v1";

// The live settings: always exactly the keys of DEFAULT_SETTINGS, in their order. Safe to read
// and write from any thread; each single read or write is indivisible.
class Settings {
public:
    // Starts as a copy of DEFAULT_SETTINGS.
    Settings();

    // Returns the value of a key (a number or a text); throws std::out_of_range for an unknown key.
    [[nodiscard]] nlohmann::ordered_json get(std::string_view key) const;

    // Returns a numeric setting as a double; throws std::out_of_range for an unknown key and
    // std::domain_error when the value is not a number.
    [[nodiscard]] double number(std::string_view key) const;

    // Returns a text setting; throws std::out_of_range for an unknown key and std::domain_error
    // when the value is not a text.
    [[nodiscard]] std::string text(std::string_view key) const;

    // Replaces the value of a known key; throws std::out_of_range for a key DEFAULT_SETTINGS lacks.
    void set(std::string_view key, nlohmann::ordered_json value);

    // Returns a copy of every entry, in order.
    [[nodiscard]] nlohmann::ordered_json snapshot() const;

    // Puts every entry back to its default.
    void reset_to_defaults();

private:
    mutable std::mutex mutex_;
    nlohmann::ordered_json values_;
};

// The process-wide settings.
extern Settings S;

// Values derived from S by _apply_settings; readable from any thread.
extern std::atomic<double> CACHE_RADIUS_METERS;  // S["cache_radius_m"]
extern std::atomic<double> DEGREE_OFFSET;        // CACHE_RADIUS_METERS / 111000
extern std::atomic<double> CUSTOM_POI_RADIUS_M;  // S["custom_poi_radius_m"]
extern std::atomic<double> CLUSTER_RADIUS_M;     // S["cluster_radius_m"]

// Recomputes the four derived values from S, one after another.
void _apply_settings();

} // namespace ortelo
