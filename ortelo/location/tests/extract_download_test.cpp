#include "ortelo/location/extract_download.hpp"

#include "ortelo/location/tests/osm_test_support.hpp"
#include "suite/http/http_error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ortelo {
namespace {

using testing_kit::FakeResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A fake service and a private temporary folder (TMPDIR) for the downloads.
class ExtractDownloadTest : public ::testing::Test {
protected:
    // Closes this thread's kept connections so the fake service stops at once.
    void TearDown() override { suite::http_close_connections(); }

    // Returns the names of the files in the temporary folder.
    [[nodiscard]] std::vector<std::string> temp_files() const { return temp_.files(); }

    osm_test::PrivateTmpdir temp_;
    testing_kit::FakeHttpService service_;
};

TEST_F(ExtractDownloadTest, WritesTheBodyInFixedChunksWhateverThePiecesOnTheWire)
{
    FakeResponse answer = FakeResponse::text("", "application/octet-stream");
    answer.chunks = {std::string(7, 'a'), std::string(2, 'b'), std::string(12, 'c')};
    service_.on("GET", "/x.osm.pbf", answer);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    const DownloadedExtract extract = download_extract(
        service_.base_url() + "/x.osm.pbf", 5, [&](std::uint64_t done, std::uint64_t total) { reports.emplace_back(done, total); });
    using Report = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_THAT(reports, ElementsAre(Report{5, 21}, Report{10, 21}, Report{15, 21}, Report{20, 21}, Report{21, 21}));
    EXPECT_EQ(extract.file_size(), 21U);
    EXPECT_EQ(extract.content_length(), 21U);
    EXPECT_EQ(testing_kit::read_file(extract.path()), "aaaaaaabbcccccccccccc");
    EXPECT_THAT(extract.path().filename().string(), ::testing::EndsWith(".osm.pbf"));
}

TEST_F(ExtractDownloadTest, TheFileGoesWithTheObject)
{
    service_.on("GET", "/x.osm.pbf", FakeResponse::text("", "application/octet-stream"));
    {
        const DownloadedExtract extract = download_extract(service_.base_url() + "/x.osm.pbf", 5, {});
        EXPECT_EQ(extract.file_size(), 0U);
        EXPECT_EQ(temp_files().size(), 1U);
    }
    EXPECT_THAT(temp_files(), IsEmpty());
}

TEST_F(ExtractDownloadTest, AStalledAnswerEndsAfterTheIdleTimeAndLeavesNoFile)
{
    FakeResponse late = FakeResponse::text("data", "application/octet-stream");
    late.delay = std::chrono::milliseconds(4000);
    service_.on("GET", "/late.osm.pbf", late);
    FakeResponse stalls = FakeResponse::text("", "application/octet-stream");
    stalls.chunks = {"first piece", "second piece"};
    stalls.chunk_delay = std::chrono::milliseconds(4000);
    service_.on("GET", "/stalls.osm.pbf", stalls);

    try {
        (void)download_extract(service_.base_url() + "/late.osm.pbf", 5, {}, std::chrono::milliseconds(1000));
        ADD_FAILURE() << "no error";
    } catch (const ExtractBodyError& error) {
        ADD_FAILURE() << "a failure before the body counts as a body error: " << error.what();
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("no answer within 1 seconds"));
    }
    EXPECT_THAT(temp_files(), IsEmpty());
    try {
        (void)download_extract(service_.base_url() + "/stalls.osm.pbf", 5, {}, std::chrono::milliseconds(1000));
        ADD_FAILURE() << "no error";
    } catch (const ExtractBodyError& error) {
        EXPECT_THAT(error.what(), HasSubstr("no data for 1 seconds"));
    }
    EXPECT_THAT(temp_files(), IsEmpty());
}

TEST(ContentLength, OnlyPlainDigitsAreANumber)
{
    EXPECT_EQ(parse_content_length("0"), 0);
    EXPECT_EQ(parse_content_length("1048576"), 1048576);
    for (const char* text : {"", " 1", "1 ", "+1", "-1", "1.5", "0x10", "99999999999999999999999"}) {
        EXPECT_EQ(parse_content_length(text), std::nullopt) << text;
    }
}

} // namespace
} // namespace ortelo
