#pragma once

#include "ortelo/core/startup.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace geo_test {

inline constexpr double EARTH_RADIUS_M = 6371000.0;

// Returns the latitude `metres` north of `lat` along the meridian (exact for haversine).
inline double north_of(double lat, double metres)
{
    return lat + metres / EARTH_RADIUS_M * 180.0 / std::numbers::pi;
}

// Returns the longitude of the point on the same parallel whose haversine distance is `metres`.
inline double east_of(double lat, double lon, double metres)
{
    const double half = std::asin(std::sin(metres / (2.0 * EARTH_RADIUS_M)) / std::cos(lat * std::numbers::pi / 180.0));
    return lon + 2.0 * half * 180.0 / std::numbers::pi;
}

// A fresh data folder with Ortelo started up in it (default settings, run log).
class DataFolderTest : public ::testing::Test {
protected:
    DataFolderTest() { ortelo::start_up(); }

    // Returns the path of geocache.db in the data folder.
    [[nodiscard]] static std::filesystem::path db_path() { return ortelo::geocache_db_path(); }

    // Runs a query on a separate connection and returns the first column of every row as text
    // ("NULL" for NULL).
    [[nodiscard]] static std::vector<std::string> column_of(const std::string& sql)
    {
        SQLite::Database db{db_path().string(), SQLite::OPEN_READONLY};
        SQLite::Statement query{db, sql};
        std::vector<std::string> values;
        while (query.executeStep()) {
            values.push_back(query.getColumn(0).isNull() ? "NULL" : query.getColumn(0).getString());
        }
        return values;
    }

    testing_kit::TempDataFolder data_;
};

} // namespace geo_test
