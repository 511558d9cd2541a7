#pragma once

#include <SQLiteCpp/Database.h>

#include <array>
#include <string_view>

namespace ortelo {

// One index of the offline POI table as this program defines it.
struct PoiIndexDefinition {
    std::string_view name;    // the index name in the file
    std::string_view columns; // the column list, parentheses included
};

// The indexes of geonames_poi. The import builds them again from this table, never from the
// definitions the file stores, so a file's text never becomes a statement of ours.
inline constexpr std::array<PoiIndexDefinition, 6> OFFLINE_POI_INDEXES{{
    {"idx_gn_lat", "(lat)"},
    {"idx_gn_lon", "(lon)"},
    {"idx_gn_cc", "(country_code)"},
    {"idx_gn_region", "(region_id)"},
    {"idx_gn_state", "(country_code, state)"},
    {"idx_gn_city", "(country_code, state, city)"},
}};

// Creates each index of OFFLINE_POI_INDEXES that does not exist yet. Throws SQLite::Exception.
void create_offline_poi_indexes(SQLite::Database& db);

// Drops each index of OFFLINE_POI_INDEXES that exists; other indexes stay. Throws SQLite::Exception.
void drop_offline_poi_indexes(SQLite::Database& db);

// Brings the tables and indexes of geocache.db up to date, older layouts included, in one
// transaction: on an error everything rolls back and the error propagates. A file that is
// already current is only read. The conversion of an old download table is undone on its own
// when it fails (logged), leaving the old table in use.
void set_up_geocache_schema(SQLite::Database& db);

} // namespace ortelo
