#pragma once

#include "ortelo/location/geo_cache_records.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace ortelo {

// Nodes and ways read between two parse reports.
inline constexpr std::uint64_t PARSE_REPORT_INTERVAL = 500'000;

// Told the nodes plus ways read so far and the POIs found so far.
using ParseReport = std::function<void(std::uint64_t seen, std::size_t found)>;

// The named POIs of one extract, in file order (its nodes come before its ways).
struct ExtractPois {
    std::vector<OfflinePoiRow> rows;
    std::uint64_t nodes_seen = 0;
    std::uint64_t ways_seen = 0;
    std::size_t kept_locations = 0;  // node locations held in memory for the POI ways (16 bytes each)
};

// Reads the nodes and ways of the OpenStreetMap PBF file at `path` (relations are skipped) and
// returns every named object with a non-empty value under one of OSMDataManager::POI_TAGS: a
// node at its position, a way at the mean of its nodes' positions (every reference counted,
// references to nodes the file lacks left out; a way none of whose nodes is in the file adds
// nothing). Positions outside the valid range and (0, 0) add nothing.
// Reads the file twice so that only the locations of nodes used by POI ways are kept in memory.
// Calls `report` on this thread whenever the 500,000th, 1,000,000th ... node or way has been
// read and at least 500,000 elements came since the last report.
// Throws what libosmium throws for an unreadable file, osmium::invalid_location for a named node
// without a valid location, and whatever `report` throws.
[[nodiscard]] ExtractPois read_extract_pois(const std::filesystem::path& path, const ParseReport& report = {});

} // namespace ortelo
