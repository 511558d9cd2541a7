#pragma once

#include "ortelo/core/location_fields.hpp"
#include "ortelo/core/geo_info.hpp"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ortelo {

// Location fields by name ("country", "state", "city", "sublocation", "poi"), in that order.
using FieldMap = std::vector<std::pair<std::string, std::string>>;

// Returns a cluster's write set: the non-empty country, state, city and sublocation of
// `geo_info`, then `cluster_poi` under "poi" when it is not empty.
[[nodiscard]] FieldMap make_write_set(const GeoInfo& geo_info, const std::string& cluster_poi);

// Returns the entries of `write_set` the run's boxes allow: the place fields (country, state, city,
// sublocation) only with `tag_location`; the POI with `tag_location` or `tag_poi`.
[[nodiscard]] FieldMap ticked_fields(const FieldMap& write_set, bool tag_location, bool tag_poi);

// Returns the names of the fields a photo holding `existing` lacks: those empty or only blanks.
[[nodiscard]] std::set<std::string> missing_fields(const LocationFields& existing);

// Returns the entries of `write_set` whose names are in `names`, in the write set's order.
[[nodiscard]] FieldMap select_fields(const FieldMap& write_set, const std::set<std::string>& names);

// Returns the map for the log: "name=value" entries joined by ", " (country=Finland, city=Turku);
// a value cut for its IPTC field is followed by " (cut to N bytes for IPTC)".
[[nodiscard]] std::string fields_text(const FieldMap& fields);

// Returns the map as the writers' values; names it lacks stay empty.
[[nodiscard]] LocationFields to_location_fields(const FieldMap& fields);

} // namespace ortelo
