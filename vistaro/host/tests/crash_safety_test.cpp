// The photo browser's cache rows when a save cannot finish its work: the program killed (SIGKILL)
// between the write of the photo and the update of its row, and a row update that fails on a full
// data disk. Neither row is trusted afterwards, the save still reports the photo written, and the
// next edit is made on what the photo holds. Real saves through the page method, real ExifTool.
#include "vistaro/host/tests/host_fixture.hpp"

#include "platform/child_process.hpp"
#include "platform/temp_file.hpp"
#include "suite/cache/file_stamp.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/file_io.hpp"
#include "testing/full_disk.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Items = std::vector<std::string>;

// A photo whose two keyword lists hold "old".
fs::path photo_with_old_keyword(const fs::path& folder)
{
    return testing_kit::make_photo(folder, "p.jpg", {.tags = {{"IPTC:Keywords", "old"}, {"XMP-dc:Subject", "old"}}});
}

// Returns whether a fresh scan of `folder` by a new store over `cache` takes the cached row of
// `photo`, as the photo browser's next start would.
bool next_scan_takes_the_row(vistaro::StartupValues& values, suite::MetadataCache& cache, const fs::path& folder,
                             const fs::path& photo)
{
    vistaro::ImageStore next{values, &cache};
    next.scan(folder, false);
    const auto list = next.current();
    const auto record = list->record(list->index_of(photo.string()).value());
    return record && record->meta_loaded;
}

// The windowless photo browser run in a process of its own, with the suite's data folder under a
// base of its own (LOCALAPPDATA, shared with this test) and ExifTool as config.json names it.
class BrowserProcess : public ::testing::Test {
protected:
    BrowserProcess() { fs::create_directories(data_.data_folder()); }

    // Names the ExifTool the child uses.
    void use_exiftool(const fs::path& program) const
    {
        testing_kit::write_file(data_.data_folder() / "config.json", nlohmann::json{{"exiftool_path", program.string()}}.dump());
    }

    // Runs the child: opens the photo folder and adds `keyword` to `photo`.
    [[nodiscard]] platform::ProcessResult save(const fs::path& photo, const std::string& keyword) const
    {
        auto result = platform::run_process({(fs::path{SUITE_BINARY_DIR} / "bin" / "vistaro-save-child").string(),
                                             photos_.path().string(), photo.string(), keyword},
                                            120s);
        EXPECT_TRUE(result.started) << result.error;
        return result;
    }

    testing_kit::TempDataFolder data_;
    testing_kit::TempFolder photos_;
    testing_kit::TempFolder tools_;
};

TEST_F(BrowserProcess, KilledBetweenItsWriteAndItsRowUpdateItsOldRowIsNotTrustedAndTheNextSaveKeepsTheKeyword)
{
    const fs::path photo = photo_with_old_keyword(photos_.path());
    use_exiftool(testing_kit::make_killing_exiftool(tools_.path()));
    const auto killed = save(photo, "new");
    ASSERT_EQ(killed.exit_code, 128 + 9) << killed.out << killed.err;
    // The photo was written; its row, stored by the load before the save, was not updated.
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Items{"old", "new"}));
    EXPECT_EQ(vistaro::testing::cached(data_.data_folder(), photo, "keywords"), R"(["old"])");

    {
        vistaro::StartupValues values{data_.data_folder(), suite::ExiftoolSearchPlaces{}};
        const auto cache = vistaro::open_metadata_cache(data_.data_folder());
        EXPECT_FALSE(next_scan_takes_the_row(values, *cache, photos_.path(), photo));
        EXPECT_FALSE(cache->get_cached_meta(photo.string(), *suite::file_stamp(photo)).has_value());
    }

    // The next start's edit is made on what the photo holds: the keyword of the killed save stays.
    use_exiftool(testing_kit::exiftool_program());
    const auto next = save(photo, "next");
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Items{"old", "new", "next"}));
    EXPECT_EQ(testing_kit::read_list(photo, "XMP-dc:Subject"), (Items{"old", "new", "next"}));
}

// A disk under the temporary folder, where the host test keeps its data folder, that can be made
// full as SQLite meets it; its layer is in place before the host opens imagecache.db.
struct DiskUnderTemporaryFolder {
    DiskUnderTemporaryFolder() { disk.set_room(true); }
    testing_kit::FullDisk disk{platform::temp_folder()};
};

// The host test over a data disk that can be made full.
class FullDataDisk : public DiskUnderTemporaryFolder, public vistaro::testing::HostTest {};

TEST_F(FullDataDisk, ASaveWhoseRowCannotBeUpdatedReportsThePhotoWrittenAndItsOldRowIsNotTrusted)
{
    const fs::path photo = photo_with_old_keyword(photos.path());
    open_and_finish(photos.path());
    ASSERT_EQ(vistaro::testing::cached(data.path(), photo, "keywords"), R"(["old"])");
    const std::size_t idx = index_of(photo);

    disk.set_room(false);
    EXPECT_TRUE(api->save_image_edits(static_cast<long long>(idx), std::nullopt, Items{"old", "new"}));
    disk.set_room(true);
    EXPECT_GT(disk.refused_writes(), 0);

    EXPECT_EQ(testing_kit::read_list(photo, "IPTC:Keywords"), (Items{"old", "new"}));
    EXPECT_EQ(store->current()->record(idx)->meta.keywords, (Items{"old", "new"}));
    EXPECT_EQ(vistaro::testing::cached(data.path(), photo, "keywords"), R"(["old"])") << "the update failed";
    EXPECT_FALSE(next_scan_takes_the_row(*startup, *cache, photos.path(), photo));
    EXPECT_FALSE(cache->get_cached_meta(photo.string(), *suite::file_stamp(photo)).has_value());

    // With room again, the next save stores its row whole.
    EXPECT_TRUE(api->save_image_edits(static_cast<long long>(idx), std::nullopt, Items{"old", "new", "more"}));
    const auto row = cache->get_cached_meta(photo.string(), *suite::file_stamp(photo));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->keywords, (Items{"old", "new", "more"}));
}

} // namespace
