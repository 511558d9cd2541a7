/*
 * Checks that paths flagged as corrupt reach the database through the background writer, once
 * each, and that a database that cannot be opened neither blocks nor logs.
 */
#include "ortelo/core/corrupt_registry.hpp"

#include "metadata_fixture.hpp"

#include <chrono>

namespace {

using ortelo_test::MetadataTest;

TEST_F(MetadataTest, StartUpRunsTheWriterAndFlagsReachTheDataFolder)
{
    for (int i = 0; i < 200; ++i) {
        ortelo::_flag_corrupt("/photos/" + std::to_string(i) + ".jpg");
    }
    // A path flagged twice keeps its one row and its place at the front.
    ortelo::_flag_corrupt("/photos/0.jpg");
    const auto rows = corrupt_rows();
    ASSERT_EQ(rows.size(), 200U);
    EXPECT_EQ(rows.front().first, "/photos/0.jpg");
    EXPECT_EQ(rows.back().first, "/photos/199.jpg");
    EXPECT_EQ(ortelo::app_paths().CORRUPT_DB, data_.data_folder() / "corrupt_images.db");
}

TEST_F(MetadataTest, AnUnwritableRegistryLosesFlagsSilently)
{
    // The data folder's database path is taken by a folder: the store cannot open.
    std::filesystem::create_directories(ortelo::app_paths().CORRUPT_DB);
    ortelo::_flag_corrupt("/photos/lost.jpg");
    // The writer must still finish its queue when each write fails; otherwise this wait runs into
    // its ten seconds.
    EXPECT_TRUE(ortelo::corrupt_registry().wait_until_idle(std::chrono::seconds{10}));
    EXPECT_EQ(run_log().find("lost.jpg"), std::string::npos);
}

} // namespace
