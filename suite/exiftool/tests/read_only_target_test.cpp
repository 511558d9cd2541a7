// A write refused by a read-only folder or file, or by a full disk, is explained in plain words beside ExifTool's
// own line; a writable photo's reason is left as ExifTool gave it.
#include "suite/exiftool/read_only_target.hpp"

#include "suite/exiftool/write_report.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/refusing_folder.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Each refusal is a test of its own, so a full disk that cannot be mounted skips only itself.
class RefusedTarget : public ::testing::TestWithParam<testing_kit::Refusal> {};

TEST_P(RefusedTarget, AReadOnlyFolderOrAFullDiskIsNamedBesideExiftoolsLineOnce)
{
    const bool full = GetParam() == testing_kit::Refusal::full;
    const testing_kit::TempFolder folder;
    testing_kit::RefusingFolder refusing{folder.path(), GetParam()};
    if (!refusing.available()) {
        GTEST_SKIP() << refusing.failure();
    }
    const auto photo = testing_kit::make_photo(folder.path(), "a.jpg").string();
    EXPECT_EQ(suite::read_only_reason(photo), "");
    EXPECT_EQ(suite::full_disk_reason(photo), "");
    EXPECT_EQ(suite::explain_refused_write(photo, "Error: other"), "Error: other");

    refusing.refuse();
    const auto result = testing_kit::run_exiftool({"-overwrite_original", "-XMP-xmp:Rating=3", photo});
    const suite::WriteOutcome outcome = suite::judge_write({result.exit_code, result.out, result.err}, 1, false);
    ASSERT_FALSE(outcome.all_written) << result.out;
    ASSERT_FALSE(outcome.reason.empty()) << result.err;

    const std::string plain = full ? "The disk that holds the folder is full, so the photo cannot be written: " +
                                         folder.path().string()
                                   : "The folder is read-only, so the photo cannot be written: " +
                                         folder.path().string();
    EXPECT_EQ(suite::explain_refused_write(photo, outcome.reason), plain + " — " + outcome.reason);
    EXPECT_EQ(suite::explain_refused_write(photo, ""), plain);
    // A line another program already explained (Ortelo's, read by the photo browser) is told once.
    EXPECT_EQ(suite::explain_refused_write(photo, plain + " — " + outcome.reason), plain + " — " + outcome.reason);
    // The photo itself is whole: ExifTool never put a short copy in its place.
    EXPECT_EQ(testing_kit::read_tag(photo, "XMP-xmp:Rating"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedTarget,
                         ::testing::Values(testing_kit::Refusal::read_only, testing_kit::Refusal::full),
                         [](const auto& info) { return testing_kit::refusal_test_name(info.param); });

TEST(ReadOnlyTarget, AReadOnlyFileInAWritableFolderIsNamed)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes files whatever their mode";
    }
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::make_photo(folder.path(), "a.jpg");
    std::filesystem::permissions(photo, std::filesystem::perms(0444));
    EXPECT_EQ(suite::read_only_reason(photo.string()),
              "The file is read-only, so it cannot be written: " + photo.string());
}

TEST(ReadOnlyTarget, AMissingPhotoInAWritableFolderIsNotCalledReadOnly)
{
    const testing_kit::TempFolder folder;
    EXPECT_EQ(suite::read_only_reason((folder.path() / "gone.jpg").string()), "");
}

} // namespace
