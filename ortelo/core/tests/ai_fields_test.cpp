#include "ortelo/core/ai_fields.hpp"

#include "ortelo/core/constants.hpp"
#include "metadata_fixture.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/path_key.hpp"
#include "testing/metadata_snapshot.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/tag_reader.hpp"

namespace {

using namespace std::chrono_literals;
using ortelo::AiStatus;
using ortelo_test::MetadataTest;
using testing_kit::PhotoFormat;

TEST(SanitizeExifText, CleansControlsBlanksAndEnds)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"one\r\ntwo\t\athree  four", "one two three four"},
        {"  a \r b\n\n c  ", "a b c"},
        {"\x7F" "x\x01y", "xy"},
        {"\u00A0 東京 café\u3000", "東京 café"},
        {"", ""},
        {"\t\r\n", ""},
    };
    for (const auto& [raw, clean] : cases) {
        EXPECT_EQ(ortelo::_sanitize_exif_text(raw), clean) << raw;
    }
}

TEST_F(MetadataTest, AiFieldsAreCleanedAndWrittenToBothSides)
{
    const auto p = photo("p.jpg", {.tags = {{"IPTC:Keywords", "old"}, {"XMP-dc:Subject", "old"}}});
    const auto [ok, message] = ortelo::et_write_ai_fields(
        p.string(), "Old\r\ntown\t square\a  at night ", std::vector<std::string>{"Stone_bridge", "", "  ", "_", "東京", "東京"},
        "poor");
    EXPECT_TRUE(ok) << message;
    EXPECT_EQ(testing_kit::read_tag(p, "IPTC:Caption-Abstract"), "Old town square at night");
    EXPECT_EQ(testing_kit::read_tag(p, "XMP-dc:Description"), "Old town square at night");
    const std::vector<std::string> keywords{"Stone bridge", "東京", "東京"};
    EXPECT_EQ(testing_kit::read_list(p, "IPTC:Keywords"), keywords);
    EXPECT_EQ(testing_kit::read_list(p, "XMP-dc:Subject"), keywords);
    EXPECT_EQ(testing_kit::read_tag(p, "XMP-xmp:Rating"), "1");
    EXPECT_EQ(ortelo::_is_ai_processed(p.string()), AiStatus::has_data);
}

TEST_F(MetadataTest, AiFieldArgumentsComeInTheirOrder)
{
    const auto fake = use_fake_exiftool({.out = "    1 image files updated\n"});
    const auto [ok, message] = ortelo::et_write_ai_fields("/p/a.jpg", "desc", std::vector<std::string>{"A", "B"}, "poor");
    EXPECT_TRUE(ok) << message;
    const auto records = fake.call_records();
    ASSERT_EQ(records.size(), 2U);
    // The move of unmarked IPTC to UTF-8 and the release of a digest without IPTC open the run,
    // then the write: the description to XMP in its default language only, the IPTC digest kept.
    suite::ExiftoolArgs conversion;
    suite::add_iptc_utf8_conversion(conversion, {"/p/a.jpg"}, suite::DigestCare::keep);
    suite::release_digest_without_iptc(conversion, {"/p/a.jpg"});
    EXPECT_EQ(records[1].argument_files.at(0),
              suite::ExiftoolRunner::argument_file_text({"-P", "-charset", "utf8", "-charset", "filename=utf8"}, conversion) +
                  "-overwrite_original\n-charset\nutf8\n-IPTC:CodedCharacterSet=UTF8\n-Photoshop:IPTCDigest-=old\n"
                  "-Photoshop:IPTCDigest=new\n-IPTC:Caption-Abstract=desc\n-XMP-dc:Description-x-default=desc\n"
                  "-IPTC:Keywords=A\n-XMP-dc:Subject=A\n-IPTC:Keywords=B\n-XMP-dc:Subject=B\n-XMP-xmp:Rating=1\n/p/a.jpg\n");
}

TEST_F(MetadataTest, AiWriteOutcomes)
{
    const auto fake = use_fake_exiftool({});
    EXPECT_EQ(ortelo::et_write_ai_fields("/p/a.jpg", "", std::vector<std::string>{"", "_"}, "good"),
              std::make_pair(false, std::string{"nothing to write"}));
    EXPECT_EQ(fake.calls().size(), 1U);

    // Quality "poor" alone writes the rating.
    fake.set_behaviour({.out = "    1 image files updated\n"});
    EXPECT_TRUE(ortelo::et_write_ai_fields("/p/a.jpg", "", std::nullopt, "poor").first);

    // A rename error is tried three times in all, 0.5 s apart.
    fake.set_behaviour({.exit_code = 1, .out = "    0 image files updated\n    1 files weren't updated due to errors\n",
                        .err = "Error renaming temporary file to /p/a.jpg\n"});
    std::vector<std::chrono::milliseconds> waits;
    const auto calls_before = fake.calls().size();
    const auto [ok, message] = ortelo::et_write_ai_fields("/p/a.jpg", "d", std::nullopt, "",
                                                          [&waits](std::chrono::milliseconds w) { waits.push_back(w); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, "0 image files updated\n    1 files weren't updated due to errors");
    EXPECT_EQ(fake.calls().size() - calls_before, 3U);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));

    // "Unchanged" is written; zero updated is not.
    fake.set_behaviour({.out = "    0 image files updated\n    1 image files unchanged\n"});
    EXPECT_TRUE(ortelo::et_write_ai_fields("/p/a.jpg", "d").first);
    fake.set_behaviour({.out = "    0 image files updated\n"});
    EXPECT_FALSE(ortelo::et_write_ai_fields("/p/a.jpg", "d").first);
}

TEST_F(MetadataTest, SkipMarkLogLineTellsWhetherItWasWritten)
{
    const auto p = photo("mark.jpg");
    EXPECT_TRUE(ortelo::_mark_ai_skipped(p.string()).first);
    EXPECT_EQ(testing_kit::read_tag(p, "XMP-photoshop:Instructions"), std::string{ortelo::AI_SKIP_MARKER});
    EXPECT_NE(run_log().find("[INFO] AI skip mark written to mark.jpg: 1 image files updated"), std::string::npos)
        << run_log();
    EXPECT_EQ(ortelo::_is_ai_processed(p.string()), AiStatus::skipped);

    const auto [marked, why] = ortelo::_mark_ai_skipped((photos_.path() / "gone.jpg").string());
    EXPECT_FALSE(marked);
    EXPECT_TRUE(why.starts_with("Error: File not found")) << why;
    EXPECT_NE(run_log().find("[ERROR] AI skip mark FAILED for gone.jpg: Error: File not found"), std::string::npos)
        << run_log();
    EXPECT_EQ(run_log().find("AI skip mark written to gone.jpg"), std::string::npos);

    // A folder that refuses the write: the reason is ExifTool's error line, not its summary.
    const auto refused = photo("refused.jpg");
    const testing_kit::ReadOnlyFolder read_only{refused.parent_path()};
    ASSERT_TRUE(read_only.available()) << read_only.failure();
    const auto [written, reason] = ortelo::_mark_ai_skipped(refused.string());
    EXPECT_FALSE(written);
    EXPECT_TRUE(reason.starts_with("Error")) << reason;
}

TEST_F(MetadataTest, SkipMarkJoinsTheInstructionsTextAndLeavesEveryOtherValueByteIdentical)
{
    const auto p = photo("credited.jpg", testing_kit::credited_photo());
    const nlohmann::json before = testing_kit::metadata_snapshot(p);
    EXPECT_TRUE(ortelo::_mark_ai_skipped(p.string()).first);
    EXPECT_EQ(testing_kit::read_tag(p, "XMP-photoshop:Instructions"), "Credit Jane. " + std::string{ortelo::AI_SKIP_MARKER});
    EXPECT_EQ(testing_kit::changed_keys(before, testing_kit::metadata_snapshot(p)),
              std::vector<std::string>{"XMP-photoshop:Instructions"});
    EXPECT_EQ(ortelo::_is_ai_processed(p.string()), AiStatus::skipped);

    const nlohmann::json marked = testing_kit::metadata_snapshot(p);
    EXPECT_TRUE(ortelo::_mark_ai_skipped(p.string()).first) << "a marked photo stays marked";
    EXPECT_NE(run_log().find("[INFO] AI skip mark already in credited.jpg"), std::string::npos) << run_log();
    EXPECT_EQ(testing_kit::metadata_snapshot(p), marked);
}

TEST_F(MetadataTest, AiStatusOfOneAndOfManyPhotos)
{
    const std::string marker{ortelo::AI_SKIP_MARKER};
    struct Case {
        std::string name;
        testing_kit::PhotoSpec spec;
        std::optional<AiStatus> single;
        std::optional<AiStatus> batch;
    };
    std::vector<Case> cases{
        {"described.jpg", {.tags = {{"IPTC:Caption-Abstract", "A lake"}}}, AiStatus::has_data, AiStatus::has_data},
        {"keyworded.png", {.format = PhotoFormat::Png, .tags = {{"IPTC:Keywords", "0"}}}, AiStatus::has_data,
         AiStatus::has_data},
        {"marked.tif", {.format = PhotoFormat::Tiff, .tags = {{"XMP-photoshop:Instructions", "x " + marker + " y"}}},
         AiStatus::skipped, AiStatus::skipped},
        {"marked_lower.jpg", {.tags = {{"XMP-photoshop:Instructions", "ortelo:ai-skip"}}}, std::nullopt, std::nullopt},
        {"private.jpg", {.tags = {{"XMP-xmp:Label", "Private"}, {"IPTC:Caption-Abstract", "d"}}}, AiStatus::has_data,
         AiStatus::skipped},
        {"xmp_only.jpg", {.tags = {{"XMP-dc:Description", "only XMP"}}}, std::nullopt, std::nullopt},
        {"blank_keyword.jpg", {.tags = {{"IPTC:Keywords", ""}}}, std::nullopt, std::nullopt},
        {"plain.jpg", {}, std::nullopt, std::nullopt},
    };
    if (testing_kit::heic_encoding_available()) {
        cases.push_back({"described.heic", {.format = PhotoFormat::Heic, .tags = {{"XMP-dc:Description", "d"}}},
                         AiStatus::has_data, AiStatus::has_data});
    }
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        const auto file = photo(c.name, c.spec);
        paths.push_back(file.string());
        EXPECT_EQ(ortelo::_is_ai_processed(file.string()), c.single) << c.name;
    }
    paths.push_back((photos_.path() / "gone.jpg").string());
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const auto statuses = ortelo::batch_check_ai_processed(
        paths, 3, [&progress](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto it = statuses.find(suite::normalise_path(paths[i]));
        ASSERT_NE(it, statuses.end()) << cases[i].name;
        EXPECT_EQ(it->second, cases[i].batch) << cases[i].name;
    }
    EXPECT_FALSE(statuses.contains(paths.back()));
    ASSERT_EQ(progress.size(), (paths.size() + 2) / 3);
    EXPECT_EQ(progress.back(), std::make_pair(paths.size(), paths.size()));
}

TEST_F(MetadataTest, BatchStatusRunsInBatchesAndSurvivesAFailedBatch)
{
    const auto fake = use_fake_exiftool({.out = "not json"});
    std::vector<std::string> paths;
    for (int i = 0; i < 120; ++i) {
        paths.push_back("/p/" + std::to_string(i) + ".jpg");
    }
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const auto statuses = ortelo::batch_check_ai_processed(
        paths, 50, [&progress](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{50, 120}, {100, 120}, {120, 120}}));
    EXPECT_EQ(fake.calls().size(), 4U); // "-ver" and three batches
    EXPECT_EQ(statuses.size(), 120U);
    EXPECT_FALSE(statuses.at("/p/7.jpg").has_value());
    EXPECT_NE(run_log().find("[WARNING] batch_check_ai_processed error: "), std::string::npos);
}

} // namespace
