#include "ortelo/pipeline/single_file.hpp"

#include "ortelo/core/ai_fields.hpp"
#include "ortelo/core/ai_request.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/gps_reader.hpp"
#include "ortelo/core/location_fields.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/reverse_geocoder.hpp"
#include "ortelo/location/store_failure.hpp"
#include "ortelo/pipeline/image_cache_rows.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "suite/exiftool/read_only_target.hpp"

#include <ostream>
#include <vector>

namespace ortelo {

namespace {

// The outcome of one mode: its result lines and whether the photo was written, or why the
// location store could not be used (then there are no lines).
struct ModeResult {
    std::vector<std::string> lines;
    bool written = false;
    std::string store_failure;
};

// Returns the "Write failed: " line of a write of `filepath` that ended with `message` (ExifTool's
// reason, or "exiftool timeout"), with a read-only folder or a full disk named in plain words first.
std::string write_failed_line(const std::filesystem::path& filepath, const std::string& message)
{
    return "Write failed: " + suite::explain_refused_write(filepath.string(), message);
}

// Returns the texts joined by `separator`.
std::string join(const std::vector<std::string>& texts, std::string_view separator)
{
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += texts[i];
    }
    return joined;
}

// The "geocode" mode after its checks: locates the position and writes the four place fields.
ModeResult geocode_photo(const std::filesystem::path& filepath, const Position& position,
                         std::chrono::milliseconds write_timeout)
{
    ModeResult result;
    const std::filesystem::path store = geocache_db_path();
    std::optional<GeoInfo> geo_info;
    try {
        GeoCache cache{store};
        {
            ReverseGeocoder geocoder{cache};
            geo_info = geocoder.geocode(position.first, position.second).first;
        }
        cache.close();
    } catch (const std::exception&) {
        result.store_failure = location_store_failure(store);
        return result;
    }
    if (!geo_info) {
        result.lines = {"Geocoding failed — no result from Nominatim"};
        return result;
    }
    const LocationFields values{geo_info->country, geo_info->state, geo_info->city, geo_info->sublocation, ""};
    const auto [ok, message] = write_iptc_location(filepath.string(), values, write_timeout);
    if (ok) {
        result.lines = {"Country: " + geo_info->country, "State: " + geo_info->state, "City: " + geo_info->city,
                        "Sublocation: " + geo_info->sublocation};
        result.written = true;
        forget_cached_meta({filepath.string()});
    } else {
        // The photo browser shows the line as it is.
        result.lines = {write_failed_line(filepath, message)};
    }
    return result;
}

// Returns whether an analysis gave nothing at all: no description, no keywords, no quality.
bool is_empty_result(const AiResult& result) noexcept
{
    return result.ok() && result.description.empty() && result.keywords.empty() && !result.quality.has_value();
}

// The "ai" mode after its checks: analyses the photo (with a cached place as context) and writes it.
ModeResult analyse_photo(const std::filesystem::path& filepath)
{
    ModeResult result;
    std::optional<GeoInfo> context;
    if (const auto position = extract_gps(filepath.string())) {
        const std::filesystem::path store = geocache_db_path();
        try {
            GeoCache cache{store};
            context = cache.lookup(position->first, position->second);
            cache.close();
        } catch (const std::exception&) {
            result.store_failure = location_store_failure(store);
            return result;
        }
    }
    const AiResult answer = ai_analyze_image(filepath, context);
    if (answer.error) {
        result.lines = {"AI error: " + *answer.error};
    } else if (is_empty_result(answer)) {
        result.lines = {"AI analysis returned no result"};
    } else {
        const bool poor = answer.quality && answer.quality->is_string() && answer.quality->get<std::string>() == "poor";
        const auto [ok, message] =
            et_write_ai_fields(filepath.string(), answer.description, answer.keywords, poor ? "poor" : "");
        if (ok) {
            result.lines = {"Keywords: " + join(answer.keywords, ", "), "Description: " + answer.description};
            if (poor) {
                result.lines.emplace_back("Quality: poor (Rating set to 1)");
            }
            result.written = true;
            forget_cached_meta({filepath.string()});
        } else {
            result.lines = {write_failed_line(filepath, message)};
        }
    }
    return result;
}

// Returns the mode with its first letter in upper case ("Geocode", "Ai").
std::string title_case(const std::string& mode)
{
    std::string title = mode;
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') {
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
    }
    return title;
}

} // namespace

int _process_single_file(const std::filesystem::path& filepath, const std::string& mode, bool headless,
                         const SingleFileOutput& output, std::chrono::milliseconds write_timeout)
{
    const auto show = [&](BoxKind kind, std::string_view title, std::string_view text) {
        if (headless) {
            output.out << text << '\n';
        } else if (output.boxes) {
            output.boxes(kind, title, text);
        }
    };
    load_settings();
    if (!init_exiftool()) {
        if (headless) {
            output.err << "ERROR: exiftool not found\nInstall " << suite::EXIFTOOL_INSTALL_HINT << ".\n";
            return EXIT_CONFIGURATION;
        }
        show(BoxKind::error, "Error", suite::with_exiftool_install_hint("exiftool not found. Install via Settings."));
        return 0;
    }
    const std::string name = filepath.filename().string();
    ModeResult result;
    if (mode == "geocode") {
        const auto position = extract_gps(filepath.string());
        if (!position) {
            show(BoxKind::info, "No GPS", name + " has no GPS data.");
            return headless ? EXIT_NOT_WRITTEN : 0;
        }
        result = geocode_photo(filepath, *position, write_timeout);
    } else if (mode == "ai") {
        if (S.text("ai_api_key").empty()) {
            if (headless) {
                output.err << "ERROR: No AI API key configured\n";
                return EXIT_CONFIGURATION;
            }
            show(BoxKind::warning, "No API Key", "AI API key not configured.\nGo to Settings > AI to add one.");
            return 0;
        }
        result = analyse_photo(filepath);
    }
    if (!result.store_failure.empty()) {
        if (headless) {
            output.err << "ERROR: " << result.store_failure << '\n';
            output.err.flush();
        } else {
            show(BoxKind::error, "Error", name + "\n\n" + result.store_failure);
        }
        return EXIT_STORE_FAILED;
    }
    if (headless) {
        for (const auto& line : result.lines) {
            output.out << line << '\n';
        }
        output.out.flush();
        return result.written ? EXIT_WRITTEN : EXIT_NOT_WRITTEN;
    }
    show(BoxKind::info, "Ortelo — " + title_case(mode), name + "\n\n" + join(result.lines, "\n"));
    return 0;
}

} // namespace ortelo
