#pragma once

#include <string>
#include <vector>

namespace suite {

// The image metadata record of one photo, as the metadata readers make it and as one
// `image_meta` row of imagecache.db stores it. The initial values are the defaults a row
// takes for a field the reader had nothing for.
struct ImageMeta {
    int w = 0;                           // displayed width in pixels (swapped for orientations 5 to 8)
    int h = 0;                           // displayed height in pixels
    double aspect = 1.333;               // w / h; 1.333 when the height is 0 or unknown
    std::string country{};               // IPTC country
    std::string state{};                 // IPTC province or state
    std::string city{};                  // IPTC city
    std::string sublocation{};           // IPTC sub-location
    std::string poi{};                   // XMP-iptcExt:LocationShownLocationName
    std::string description{};           // IPTC caption
    std::vector<std::string> keywords{}; // IPTC keywords, then XMP subjects, without repeats
    int rating = 0;                      // XMP rating; 0 when unset
    std::string date{};                  // EXIF capture date "YYYY:MM:DD HH:MM:SS", or empty
    double gps_lat = 0.0;                // decimal degrees; 0 when the photo has no position
    double gps_lon = 0.0;                // decimal degrees; 0 when the photo has no position
    int personal = 0;                    // 1 when the XMP label reads "private" (any case), else 0
    std::vector<std::string> persons{};  // names of the MWG face regions, order and repeats kept

    friend bool operator==(const ImageMeta&, const ImageMeta&) = default;
};

// The fields of a fresh `image_meta` row as get_cached_meta hands them back: the record without
// its aspect, private mark and persons.
struct CachedMeta {
    int w = 0;
    int h = 0;
    std::string country{};
    std::string state{};
    std::string city{};
    std::string sublocation{};
    std::string poi{};
    std::vector<std::string> keywords{};
    std::string description{};
    int rating = 0;
    std::string date{};
    double gps_lat = 0.0;
    double gps_lon = 0.0;

    friend bool operator==(const CachedMeta&, const CachedMeta&) = default;
};

} // namespace suite
