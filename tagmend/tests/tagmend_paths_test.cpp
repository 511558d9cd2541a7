// The paths Tagmend fixes at start: the shared data folder, imagecache.db and thumbcache.
#include "tagmend/engine/tagmend_paths.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TagmendPaths, SharesTheSuiteDataFolderWithItsCacheFileAndThumbnailFolder)
{
    const testing_kit::TempDataFolder data;
    const auto paths = tagmend::compute_tagmend_paths();
    EXPECT_EQ(paths._user_data_dir, data.data_folder());
    EXPECT_EQ(paths._meta_cache_db, data.data_folder() / "imagecache.db");
    ASSERT_TRUE(paths._thumb_cache_dir.has_value());
    EXPECT_EQ(*paths._thumb_cache_dir, data.data_folder() / "thumbcache");
    EXPECT_TRUE(std::filesystem::is_directory(*paths._thumb_cache_dir));
    EXPECT_GE(tagmend::thumb_workers(), 2);
}

} // namespace
