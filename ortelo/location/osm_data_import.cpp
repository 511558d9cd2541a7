// The download of one extract and the import of its POIs into the location store.
#include "ortelo/location/osm_data_manager.hpp"

#include "ortelo/core/run_log.hpp"
#include "platform/error_text.hpp"
#include "ortelo/location/extract_download.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/osm_poi_reader.hpp"
#include "suite/http/http_client.hpp"
#include "suite/py_format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace ortelo {

namespace {

constexpr std::chrono::seconds SIZE_PROBE_TIMEOUT{10};
// The parse never reports more than this share of its progress span before it ends.
constexpr double PARSE_CAP = 0.95;
// Bytes of a compressed extract per OpenStreetMap element, for the parse's progress estimate.
constexpr std::uint64_t BYTES_PER_ELEMENT = 15;

} // namespace

std::optional<std::int64_t> OSMDataManager::get_file_size(std::string_view pbf_url) const noexcept
{
    try {
        suite::HttpRequest request;
        request.method = suite::HttpMethod::Head;
        request.url = std::string{pbf_url};
        request.connect_timeout = SIZE_PROBE_TIMEOUT;
        request.timeout = SIZE_PROBE_TIMEOUT;
        request.max_redirects = MAX_REDIRECTS;
        const suite::HttpResponse response = suite::http_fetch(request);
        const auto length = response.header("Content-Length");
        if (response.status != 200 || !length || length->empty()) {
            return std::nullopt;
        }
        return parse_content_length(*length);
    } catch (...) {
        return std::nullopt;
    }
}

ImportResult OSMDataManager::download_and_import(std::string_view country_code, std::string_view country_name,
                                                 std::string_view pbf_url, const ProgressCallback& progress_callback,
                                                 const StatusCallback& status_callback, std::string_view region_id,
                                                 std::string_view region_name)
{
    std::string name{country_name};
    std::string url{pbf_url};
    if (url.empty()) {
        for (const CountryExtract& entry : get_country_list()) {
            if (entry.code == country_code) {
                url = entry.pbf_url;
                if (name.empty()) {
                    name = entry.name;
                }
                break;
            }
        }
    }
    if (url.empty()) {
        return {false, 0, fmt::format("No PBF URL found for {}", country_code)};
    }

    const auto prog = [&progress_callback](int value) {
        if (progress_callback) {
            progress_callback(value, TOTAL_STEPS);
        }
    };
    const auto status = [&status_callback](const std::string& text) {
        if (status_callback) {
            status_callback(text);
        }
    };

    // Download (0 to 300).
    std::optional<DownloadedExtract> extract;
    try {
        status(fmt::format("Downloading {}...", name));
        log().info("OSM: downloading {}", url);
        prog(0);
        extract = download_extract(url, DOWNLOAD_CHUNK, [&](std::uint64_t done, std::uint64_t total) {
            prog(static_cast<int>(std::floor(static_cast<double>(done) / static_cast<double>(total) * DL_END)));
            status(fmt::format("Downloading {}... {:.0f} / {:.0f} MB", name, static_cast<double>(done) / 1048576.0,
                               static_cast<double>(total) / 1048576.0));
        });
    } catch (const ExtractBodyError&) {
        const ImportResult result{false, 0, "Parse/import error: " + platform::current_error_text()};
        log().warn("OSM: {}", result.message);
        log().warn("OSM: error detail (download): {}", platform::current_error_detail());
        return result;
    } catch (...) {
        const ImportResult result{false, 0, "Download failed: " + platform::current_error_text()};
        log().warn("OSM: {}", result.message);
        return result;
    }

    // Parse (300 to 900) and import (900 to 1000); the temporary file goes with `extract`.
    try {
        prog(DL_END);
        status(fmt::format("Parsing {} POI data...", name));
        const std::uint64_t est_total_elements = std::max<std::uint64_t>(extract->file_size() / BYTES_PER_ELEMENT, 1);
        const ExtractPois pois = read_extract_pois(extract->path(), [&](std::uint64_t seen, std::size_t found) {
            const double fraction = std::min(static_cast<double>(seen) / static_cast<double>(est_total_elements), PARSE_CAP);
            prog(DL_END + static_cast<int>(fraction * (PARSE_END - DL_END)));
            status(fmt::format("Parsing {}... {:.1f}M elements, {} POIs found", name,
                               static_cast<double>(seen) / 1'000'000.0,
                               suite::group_thousands(static_cast<std::int64_t>(found))));
        });
        const auto count = static_cast<std::int64_t>(pois.rows.size());
        const std::string count_text = suite::group_thousands(count);
        prog(PARSE_END);
        status(fmt::format("Importing {} POIs into database...", count_text));

        DownloadRecord record;
        record.country_code = std::string{country_code};
        record.country_name = name;
        record.region_id = std::string{region_id};
        record.region_name = std::string{region_name};
        record.downloaded_at = suite::iso_local_datetime(std::chrono::system_clock::now());
        record.file_size = static_cast<std::int64_t>(extract->content_length());
        record.poi_count = count;
        cache_.replace_offline_pois(record, pois.rows, [&](std::size_t done, std::size_t total) {
            prog(PARSE_END + static_cast<int>(static_cast<double>(done) /
                                              static_cast<double>(std::max<std::size_t>(total, 1)) * (IMPORT_END - PARSE_END)));
            status(fmt::format("Importing... {} / {} POIs", suite::group_thousands(static_cast<std::int64_t>(done)),
                               count_text));
        });
        log().info("OSM: imported {} POIs for {}", count_text, country_code);
        return {true, count, fmt::format("Imported {} POIs for {}", count_text, name.empty() ? std::string{country_code} : name)};
    } catch (...) {
        const ImportResult result{false, 0, "Parse/import error: " + platform::current_error_text()};
        log().warn("OSM: {}", result.message);
        log().warn("OSM: error detail: {}", platform::current_error_detail());
        return result;
    }
}

} // namespace ortelo
