/*
 * Checks how a byte count becomes text and how cache sizes are added up from a data folder, with
 * real files of known length in a temporary folder.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ortelo/settings/cache_sizes.hpp"
#include "testing/temp_folder.hpp"

namespace {

using ortelo::settings::_calc_cache_sizes;
using ortelo::settings::_fmt_size;

// Writes a file of `size` bytes.
void write_bytes(const std::filesystem::path& file, std::size_t size)
{
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
}

TEST(CacheSizes, TextsAtTheThresholds)
{
    // The unit is picked before rounding: 1048575 / 1024 is 1023.999, still KB, so it shows as
    // 1024.0 KB, and one byte more gives 1.0 MB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},           {512, "512 B"},         {1023, "1023 B"},       {1024, "1.0 KB"},
        {1536, "1.5 KB"},     {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},    {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"}};
    for (const auto& [size, text] : cases) {
        EXPECT_EQ(_fmt_size(size), text) << size;
    }
}

TEST(CacheSizes, DatabasesCountTheirLogAndThumbnailsOnlyTheirOwnFolder)
{
    testing_kit::TempFolder data;
    write_bytes(data.path() / "geocache.db", 4096);
    write_bytes(data.path() / "geocache.db-wal", 1000);
    std::filesystem::create_directories(data.path() / "thumbcache" / "sub");
    write_bytes(data.path() / "thumbcache" / "a.jpg", 300);
    write_bytes(data.path() / "thumbcache" / "b.jpg", 200);
    // A recursive sum would give 300 + 200 + 7777 = 8277 instead of the 500 expected below.
    write_bytes(data.path() / "thumbcache" / "sub" / "c.jpg", 7777);

    const auto sizes = _calc_cache_sizes(data.path());
    EXPECT_EQ(sizes.at("geocache"), 5096U);
    EXPECT_EQ(sizes.at("imagecache"), 0U) << "missing";
    EXPECT_EQ(sizes.at("thumbcache"), 500U) << "subfolders are not counted";
}

} // namespace
