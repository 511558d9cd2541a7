#pragma once

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/osm_data_manager.hpp"
#include "ortelo/location/tests/web_test_support.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/osm_extract_writer.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace osm_test {

// The extract writer of the test kit, under the names these tests use.
using Tags = testing_kit::OsmTags;
using testing_kit::pbf_bytes;
using testing_kit::poi_node;
using testing_kit::TestExtract;
using testing_kit::TestNode;
using testing_kit::TestRelation;
using testing_kit::TestWay;
using testing_kit::write_pbf;

// Points TMPDIR at a fresh folder for the object's life, then puts it back (changes the environment).
class PrivateTmpdir {
public:
    // Creates the folder and points TMPDIR at it.
    PrivateTmpdir()
    {
        if (const char* value = std::getenv("TMPDIR")) {
            old_value_ = value;
        }
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    PrivateTmpdir(const PrivateTmpdir&) = delete;
    PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;
    // Restores TMPDIR, then removes the folder.
    ~PrivateTmpdir()
    {
        if (old_value_) {
            ::setenv("TMPDIR", old_value_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    // Returns the folder TMPDIR names.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return folder_.path(); }

    // Returns the names of the files in the folder.
    [[nodiscard]] std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator{folder_.path()}) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    testing_kit::TempFolder folder_;
    std::optional<std::string> old_value_;
};

// A fresh data folder with Ortelo started (see web_test::WebServiceTest), a fake extract
// service, a store and a manager over both.
class OsmServiceTest : public web_test::WebServiceTest {
protected:
    OsmServiceTest() : cache_(ortelo::geocache_db_path()), manager_(cache_, service_.base_url()) {}

    // Returns the address of `path` on the fake service.
    [[nodiscard]] std::string url(const std::string& path) const { return service_.base_url() + path; }

    testing_kit::FakeHttpService service_;
    ortelo::GeoCache cache_;
    ortelo::OSMDataManager manager_;
};

} // namespace osm_test
