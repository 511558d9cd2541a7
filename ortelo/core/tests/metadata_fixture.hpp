#pragma once

// A fresh Ortelo start for each photo-metadata test: data folder, run log, corrupt-image writer.
#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/exiftool_discovery.hpp"
#include "ortelo/core/startup.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ortelo_test {

namespace fs = std::filesystem;

class MetadataTest : public ::testing::Test {
protected:
    MetadataTest() : log_file_{ortelo::start_up()} {}

    // Returns the run log's text so far.
    [[nodiscard]] std::string run_log() const { return testing_kit::read_file(log_file_); }

    // Returns the rows of corrupt_images.db as (path, size) once the writer is idle.
    [[nodiscard]] static std::vector<std::pair<std::string, std::optional<long long>>> corrupt_rows()
    {
        EXPECT_TRUE(ortelo::corrupt_registry().wait_until_idle(std::chrono::seconds{10}));
        std::vector<std::pair<std::string, std::optional<long long>>> rows;
        const auto db_file = ortelo::app_paths().CORRUPT_DB;
        if (!fs::exists(db_file)) {
            return rows;
        }
        SQLite::Database db{db_file.string(), SQLite::OPEN_READONLY};
        SQLite::Statement query{db, "SELECT filepath, file_size FROM corrupt_images ORDER BY rowid"};
        while (query.executeStep()) {
            std::optional<long long> size;
            if (!query.getColumn(1).isNull()) {
                size = query.getColumn(1).getInt64();
            }
            rows.emplace_back(query.getColumn(0).getString(), size);
        }
        return rows;
    }

    // Makes a fixture photo in the photo folder.
    fs::path photo(const std::string& name, const testing_kit::PhotoSpec& spec = {}) const
    {
        return testing_kit::make_photo(photos_.path(), name, spec);
    }

    // Installs a fake ExifTool as Ortelo's ExifTool and returns it; it answers "-ver" first.
    testing_kit::FakeExiftool use_fake_exiftool(const testing_kit::FakeBehaviour& behaviour)
    {
        auto fake = testing_kit::make_fake_exiftool(bin_.path(), "exiftool", {});
        EXPECT_TRUE(ortelo::set_exiftool_path(fake.program().string()));
        fake.set_behaviour(behaviour);
        return fake;
    }

    testing_kit::TempDataFolder data_;
    testing_kit::TempFolder photos_;
    testing_kit::TempFolder bin_;
    fs::path log_file_;
};

// Sets a file's modification time to a whole second about 400 days ago.
inline void age_file(const fs::path& file)
{
    const auto past = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) -
                      std::chrono::hours{24 * 400};
    fs::last_write_time(file, past);
}

} // namespace ortelo_test
