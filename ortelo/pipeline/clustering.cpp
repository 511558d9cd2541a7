#include "ortelo/pipeline/clustering.hpp"

#include "ortelo/core/haversine.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

namespace ortelo {

namespace {

constexpr double METRES_PER_DEGREE = 111000.0;  // the grid's degree, for both axes
constexpr double EARTH_RADIUS_M = 6371000.0;    // the sphere of haversine

// Returns round-half-even of x as a cell index (clamped far beyond any real coordinate).
std::int64_t cell_index(double x) noexcept
{
    constexpr double limit = 4.0e15;
    return static_cast<std::int64_t>(std::nearbyint(std::clamp(x, -limit, limit)));
}

// Returns how many cells east and west of a seed at `lat` must be searched so that every point within
// `radius_m` of it lies in them; none (the whole band) near a pole or for a radius spanning a hemisphere.
std::optional<std::int64_t> columns_to_search(double lat, double radius_m, double bucket_size) noexcept
{
    const double angle = radius_m / EARTH_RADIUS_M;
    const double cos_lat = std::cos(lat * std::numbers::pi / 180.0);
    if (angle >= std::numbers::pi / 2.0 || cos_lat <= 0.0) {
        return std::nullopt;
    }
    const double sine = std::sin(angle) / cos_lat;
    if (sine >= 1.0) {
        return std::nullopt;
    }
    // Widest longitude difference of a point within the radius, padded against rounding.
    const double span_deg = std::asin(sine) * 180.0 / std::numbers::pi * 1.000001 + 1e-12;
    const double cells = span_deg / bucket_size;
    if (cells > 1.0e9) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::floor(cells)) + 1;
}

// Groups the photos around seeds when the radius is not positive: only photos at exactly the seed's
// position join it, and none at all for a negative radius.
std::vector<Cluster> cluster_without_grid(const std::vector<PhotoEntry>& images, double radius_m)
{
    std::vector<Cluster> clusters;
    std::map<std::pair<double, double>, std::size_t> by_position;  // position -> its cluster
    for (const auto& entry : images) {
        if (radius_m == 0.0) {
            const auto [it, inserted] = by_position.try_emplace({entry.lat, entry.lon}, clusters.size());
            if (!inserted) {
                clusters[it->second].images.push_back(entry);
                continue;
            }
        }
        clusters.push_back(Cluster{{entry.lat, entry.lon}, {entry}});
    }
    return clusters;
}

} // namespace

std::vector<Cluster> cluster_images(const std::vector<PhotoEntry>& images_with_gps, double radius_m)
{
    if (images_with_gps.empty()) {
        return {};
    }
    if (!(radius_m > 0.0)) {
        return cluster_without_grid(images_with_gps, radius_m);
    }
    const double bucket_size = radius_m / METRES_PER_DEGREE;
    // Rows by latitude index, each an ordered map of columns by longitude index to input indices.
    std::map<std::int64_t, std::map<std::int64_t, std::vector<std::size_t>>> buckets;
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    keys.reserve(images_with_gps.size());
    for (std::size_t i = 0; i < images_with_gps.size(); ++i) {
        const auto& entry = images_with_gps[i];
        const auto key = std::pair{cell_index(entry.lat / bucket_size), cell_index(entry.lon / bucket_size)};
        keys.push_back(key);
        buckets[key.first][key.second].push_back(i);
    }

    std::vector<bool> assigned(images_with_gps.size(), false);
    std::vector<Cluster> clusters;
    for (std::size_t seed = 0; seed < images_with_gps.size(); ++seed) {
        if (assigned[seed]) {
            continue;
        }
        const PhotoEntry& origin = images_with_gps[seed];
        assigned[seed] = true;
        Cluster cluster{{}, {origin}};
        const auto [row, column] = keys[seed];
        const auto columns = columns_to_search(origin.lat, radius_m, bucket_size);
        for (std::int64_t di = -1; di <= 1; ++di) {
            const auto found_row = buckets.find(row + di);
            if (found_row == buckets.end()) {
                continue;
            }
            auto& cells = found_row->second;
            auto first = columns ? cells.lower_bound(column - *columns) : cells.begin();
            const auto last = columns ? cells.upper_bound(column + *columns) : cells.end();
            for (auto cell = first; cell != last; ++cell) {
                for (const std::size_t other : cell->second) {
                    if (assigned[other]) {
                        continue;
                    }
                    const PhotoEntry& candidate = images_with_gps[other];
                    if (haversine(origin.lat, origin.lon, candidate.lat, candidate.lon) <= radius_m) {
                        cluster.images.push_back(candidate);
                        assigned[other] = true;
                    }
                }
            }
        }
        double lat_sum = 0.0;
        double lon_sum = 0.0;
        for (const auto& member : cluster.images) {
            lat_sum += member.lat;
            lon_sum += member.lon;
        }
        const auto count = static_cast<double>(cluster.images.size());
        cluster.center = {lat_sum / count, lon_sum / count};
        clusters.push_back(std::move(cluster));
    }
    return clusters;
}

} // namespace ortelo
