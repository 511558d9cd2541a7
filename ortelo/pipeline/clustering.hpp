#pragma once

#include "ortelo/core/gps_reader.hpp"

#include <string>
#include <vector>

namespace ortelo {

// A photo with a usable position: the input of the clustering.
struct PhotoEntry {
    std::string path;
    double lat = 0.0;
    double lon = 0.0;

    // Compares every field.
    bool operator==(const PhotoEntry&) const = default;
};

// One location cluster: its members (the founding photo first) and the plain mean of their
// latitudes and longitudes.
struct Cluster {
    Position center{};
    std::vector<PhotoEntry> images;
};

// Groups photos greedily around seeds taken in input order: every photo not yet in a cluster founds
// one and takes in every unassigned photo within `radius_m` metres (haversine) of itself, searched
// over a grid of cells of radius_m / 111000 degrees: the cells north and south of the seed's and
// as many east and west as the radius spans at the seed's latitude. Members follow the seed in
// cell order (south to north, west to east), each cell in input order. Longitudes do not wrap at
// 180 degrees. A radius of 0 joins only photos at the same position; a negative or non-finite radius
// joins nothing. Every input photo ends in exactly one cluster. Returns the clusters in seed order.
[[nodiscard]] std::vector<Cluster> cluster_images(const std::vector<PhotoEntry>& images_with_gps,
                                                  double radius_m = 30.0);

} // namespace ortelo
