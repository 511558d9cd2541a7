#include "ortelo/location/osm_data_manager.hpp"

#include "ortelo/location/iso_local_time.hpp"
#include "ortelo/location/tests/osm_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace ortelo {
namespace {

using osm_test::poi_node;
using osm_test::TestExtract;
using osm_test::TestNode;
using osm_test::TestWay;
using testing_kit::FakeResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Progress values and status lines of one call.
struct Recorder {
    std::vector<int> progress;
    std::vector<std::string> status;

    // Returns a progress callback that records the value and checks the total.
    [[nodiscard]] ProgressCallback on_progress()
    {
        return [this](int current, int total) {
            EXPECT_EQ(total, 1000);
            progress.push_back(current);
        };
    }
    // Returns a status callback that records the line.
    [[nodiscard]] StatusCallback on_status()
    {
        return [this](const std::string& line) { status.push_back(line); };
    }
};

// Returns an extract whose POIs are nodes with these names.
TestExtract named_pois(const std::vector<std::string>& names, double lat = 48.0)
{
    TestExtract extract;
    std::int64_t id = 1;
    for (const std::string& name : names) {
        extract.nodes.push_back(poi_node(id, lat, 11.0 + static_cast<double>(id) / 1000.0, name));
        ++id;
    }
    extract.nodes.push_back(TestNode{id, lat, 11.0, {{"highway", "crossing"}}});
    return extract;
}

// A fake extract service, a store in a fresh data folder, and a private temporary folder.
class ExtractImportTest : public osm_test::OsmServiceTest {
protected:
    // Serves the extract at `path` (with a Content-Length) and returns its address and size.
    std::pair<std::string, std::size_t> serve(const std::string& path, const TestExtract& extract)
    {
        const std::string bytes = osm_test::pbf_bytes(extract);
        service_.on("GET", path, FakeResponse::text(bytes, "application/octet-stream"));
        return {url(path), bytes.size()};
    }

    // Imports an extract of these POI names for the country or region; expects success.
    void import(const std::string& code, const std::string& region_id, const std::vector<std::string>& names)
    {
        const auto [address, size] = serve("/" + code + "-" + region_id + ".osm.pbf", named_pois(names));
        const ImportResult result = manager_.download_and_import(code, code + " name", address, {}, {}, region_id,
                                                                 region_id.empty() ? "" : region_id + " name");
        ASSERT_TRUE(result.success) << result.message;
    }

    // Returns every stored offline POI as "name|class=code|country|region|state|city", in id order.
    [[nodiscard]] static std::vector<std::string> stored_pois()
    {
        SQLite::Database db{geocache_db_path().string(), SQLite::OPEN_READONLY};
        SQLite::Statement query{db, "SELECT name, feature_class, feature_code, country_code, region_id, state, city "
                                    "FROM geonames_poi ORDER BY id"};
        std::vector<std::string> rows;
        while (query.executeStep()) {
            std::string row = query.getColumn(0).getString() + "|" + query.getColumn(1).getString() + "=" +
                              query.getColumn(2).getString();
            for (int column = 3; column < 7; ++column) {
                row += "|" + query.getColumn(column).getString();
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Returns every download record as "country|region|region name|poi count".
    [[nodiscard]] std::vector<std::string> stored_downloads()
    {
        std::vector<std::string> records;
        for (const DownloadRecord& record : cache_.get_geonames_downloads()) {
            records.push_back(record.country_code + "|" + record.region_id + "|" + record.region_name + "|" +
                              std::to_string(record.poi_count.value_or(-1)));
        }
        return records;
    }

    // Returns the names of the files in the temporary folder.
    [[nodiscard]] std::vector<std::string> temp_files() const { return temp_.files(); }

    osm_test::PrivateTmpdir temp_;
};

TEST_F(ExtractImportTest, ImportsAWholeCountryWithProgressStatusAndRecord)
{
    TestExtract extract;
    extract.nodes = {
        poi_node(1, 48.137, 11.575, "Marienplatz", "place", "square"),
        TestNode{2, 48.1, 11.5, {{"name", "Hofbräuhaus"}, {"amenity", "pub"}, {"addr:city", "München"},
                                 {"addr:state", "Bayern"}}},
        TestNode{3, 48.2, 11.6, {{"name", ""}, {"amenity", "cafe"}}},
        TestNode{10, 10, 20}, TestNode{11, 10, 22}, TestNode{12, 12, 22}, TestNode{13, 12, 20},
    };
    extract.ways = {TestWay{100, {10, 11, 12, 13, 10}, {{"name", "Schule"}, {"amenity", "school"}}}};
    const auto [address, size] = serve("/europe/germany-latest.osm.pbf", extract);
    FakeResponse moved = FakeResponse::status_only(302);
    moved.headers = {{"Location", address}};
    service_.on("GET", "/latest/germany.osm.pbf", moved);

    Recorder calls;
    std::vector<std::string> files_while_parsing;
    bool private_file = false;
    auto status = [&](const std::string& line) {
        calls.status.push_back(line);
        if (line == "Parsing Germany POI data...") {
            files_while_parsing = temp_files();
            struct stat info {};
            private_file = files_while_parsing.size() == 1 &&
                           ::stat((temp_.path() / files_while_parsing[0]).c_str(), &info) == 0 &&
                           (info.st_mode & 0777) == 0600;
        }
    };
    const ImportResult result =
        manager_.download_and_import("DE", "Germany", url("/latest/germany.osm.pbf"), calls.on_progress(), status);

    EXPECT_EQ(result, (ImportResult{true, 3, "Imported 3 POIs for Germany"}));
    EXPECT_THAT(calls.progress, ElementsAre(0, 300, 300, 900, 1000));
    EXPECT_THAT(calls.status, ElementsAre("Downloading Germany...", "Downloading Germany... 0 / 0 MB",
                                          "Parsing Germany POI data...", "Importing 3 POIs into database...",
                                          "Importing... 3 / 3 POIs"));
    EXPECT_THAT(stored_pois(), ElementsAre("Marienplatz|place=square|DE|||", "Hofbräuhaus|amenity=pub|DE||Bayern|München",
                                           "Schule|amenity=school|DE|||"));
    const auto positions = [] {
        SQLite::Database db{geocache_db_path().string(), SQLite::OPEN_READONLY};
        SQLite::Statement query{db, "SELECT lat, lon FROM geonames_poi WHERE name = 'Schule'"};
        query.executeStep();
        return std::pair{query.getColumn(0).getDouble(), query.getColumn(1).getDouble()};
    }();
    EXPECT_NEAR(positions.first, 10.8, 1e-9);
    EXPECT_NEAR(positions.second, 20.8, 1e-9);

    const auto records = cache_.get_geonames_downloads();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].country_code, "DE");
    EXPECT_EQ(records[0].country_name, "Germany");
    EXPECT_EQ(records[0].region_id, "");
    EXPECT_EQ(records[0].file_size, static_cast<std::int64_t>(size));
    EXPECT_EQ(records[0].poi_count, 3);
    ASSERT_TRUE(records[0].downloaded_at.has_value());
    EXPECT_THAT(*records[0].downloaded_at, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{6})?"));
    const auto stamp = parse_iso_local_time(*records[0].downloaded_at);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_LT(std::chrono::abs(local_now() - *stamp), std::chrono::minutes(5));

    EXPECT_EQ(log_count("OSM: downloading " + url("/latest/germany.osm.pbf")), 1);
    EXPECT_EQ(log_count("OSM: imported 3 POIs for DE"), 1);
    EXPECT_TRUE(private_file) << ::testing::PrintToString(files_while_parsing);
    ASSERT_EQ(files_while_parsing.size(), 1U);
    EXPECT_THAT(files_while_parsing[0], ::testing::EndsWith(".osm.pbf"));
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(ExtractImportTest, ACountryReplacesItsRegionsAndARegionOnlyItself)
{
    struct Step {
        std::string code;
        std::string region;
        std::vector<std::string> names;
        std::vector<std::string> pois;
        std::vector<std::string> downloads;
    };
    const std::vector<Step> steps = {
        {"AT", "", {"Wien"}, {"Wien|amenity=cafe|AT|||"}, {"AT|||1"}},
        {"DE", "bayern", {"B1", "B1b"},
         {"Wien|amenity=cafe|AT|||", "B1|amenity=cafe|DE|bayern||", "B1b|amenity=cafe|DE|bayern||"},
         {"AT|||1", "DE|bayern|bayern name|2"}},
        {"DE", "berlin", {"Be1"},
         {"Wien|amenity=cafe|AT|||", "B1|amenity=cafe|DE|bayern||", "B1b|amenity=cafe|DE|bayern||",
          "Be1|amenity=cafe|DE|berlin||"},
         {"AT|||1", "DE|bayern|bayern name|2", "DE|berlin|berlin name|1"}},
        // the same region again: its rows and record are replaced, the other region stays
        {"DE", "bayern", {"B2"},
         {"Wien|amenity=cafe|AT|||", "Be1|amenity=cafe|DE|berlin||", "B2|amenity=cafe|DE|bayern||"},
         {"AT|||1", "DE|bayern|bayern name|1", "DE|berlin|berlin name|1"}},
        // the whole country removes every region's rows and records
        {"DE", "", {"G1"}, {"Wien|amenity=cafe|AT|||", "G1|amenity=cafe|DE|||"}, {"AT|||1", "DE|||1"}},
        // a region beside the whole country leaves the country's rows alone
        {"DE", "bayern", {"B3"},
         {"Wien|amenity=cafe|AT|||", "G1|amenity=cafe|DE|||", "B3|amenity=cafe|DE|bayern||"},
         {"AT|||1", "DE|||1", "DE|bayern|bayern name|1"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code + "/" + step.region + " " + ::testing::PrintToString(step.names));
        import(step.code, step.region, step.names);
        EXPECT_EQ(stored_pois(), step.pois);
        EXPECT_EQ(stored_downloads(), step.downloads);
    }
}

TEST_F(ExtractImportTest, LooksTheAddressUpInTheCountryList)
{
    const auto [address, size] = serve("/de.osm.pbf", named_pois({"Eins", "Zwei"}));
    const nlohmann::json index = {
        {"features",
         {{{"properties", {{"id", "germany"}, {"name", "Germany"}, {"iso3166-1:alpha2", {"DE"}}, {"urls", {{"pbf", address}}}}}}}}};
    service_.on("GET", "/index-v1-nogeom.json", FakeResponse::text(index.dump()));

    Recorder calls;
    const ImportResult found = manager_.download_and_import("DE", "", "", calls.on_progress(), calls.on_status());
    EXPECT_EQ(found, (ImportResult{true, 2, "Imported 2 POIs for Germany"}));
    EXPECT_EQ(calls.status.front(), "Downloading Germany...");
    EXPECT_EQ(cache_.get_geonames_downloads().at(0).country_name, "Germany");

    for (const std::string code : {"de", "FR"}) {
        Recorder none;
        service_.clear_requests();
        const std::string before = log_text();
        EXPECT_EQ(manager_.download_and_import(code, "", "", none.on_progress(), none.on_status()),
                  (ImportResult{false, 0, "No PBF URL found for " + code}));
        EXPECT_TRUE(none.progress.empty());
        EXPECT_TRUE(none.status.empty());
        EXPECT_TRUE(service_.requests().empty());  // the list is held, the extract is not asked for
        EXPECT_EQ(log_text(), before);
    }

    OSMDataManager without_index{cache_, url("/nothing-here")};
    EXPECT_EQ(without_index.download_and_import("DE"), (ImportResult{false, 0, "No PBF URL found for DE"}));
}

TEST_F(ExtractImportTest, DownloadFailuresChangeNothing)
{
    import("DE", "", {"Alt"});
    service_.on("GET", "/missing.osm.pbf", FakeResponse::status_only(404, "Not Found"));
    FakeResponse to_plain = FakeResponse::status_only(301);
    to_plain.headers = {{"Location", "http://192.0.2.1/de.osm.pbf"}};
    service_.on("GET", "/to-plain.osm.pbf", to_plain);
    const std::string closed_port = [] {
        const testing_kit::FakeHttpService gone;
        return gone.base_url();
    }();

    const std::vector<std::string> addresses = {url("/missing.osm.pbf"), url("/to-plain.osm.pbf"),
                                                "http://192.0.2.1/de.osm.pbf", closed_port + "/de.osm.pbf"};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        Recorder calls;
        const int failures_logged = log_count("OSM: Download failed: ");
        const ImportResult result = manager_.download_and_import("DE", "Germany", address, calls.on_progress(), calls.on_status());
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.poi_count, 0);
        EXPECT_THAT(result.message, StartsWith("Download failed: "));
        EXPECT_EQ(log_count("OSM: " + result.message), log_count(result.message));
        EXPECT_EQ(log_count("OSM: Download failed: "), failures_logged + 1);
        EXPECT_THAT(calls.progress, ElementsAre(0));
        EXPECT_THAT(calls.status, ElementsAre("Downloading Germany..."));
        EXPECT_THAT(stored_pois(), ElementsAre("Alt|amenity=cafe|DE|||"));
        EXPECT_THAT(stored_downloads(), ElementsAre("DE|||1"));
        EXPECT_TRUE(temp_files().empty());
    }
    EXPECT_THAT(manager_.download_and_import("DE", "Germany", url("/missing.osm.pbf")).message, HasSubstr("404"));
    EXPECT_EQ(service_.requests("/de.osm.pbf").size(), 0U);
}

TEST_F(ExtractImportTest, WithoutContentLengthProgressJumpsToTheEndOfTheDownload)
{
    const std::string bytes = osm_test::pbf_bytes(named_pois({"Eins"}));
    FakeResponse chunked = FakeResponse::text("", "application/octet-stream");
    chunked.chunked = true;
    for (std::size_t at = 0; at < bytes.size(); at += 100) {
        chunked.chunks.push_back(bytes.substr(at, 100));
    }
    service_.on("GET", "/de.osm.pbf", chunked);

    Recorder calls;
    const ImportResult result =
        manager_.download_and_import("DE", "Germany", url("/de.osm.pbf"), calls.on_progress(), calls.on_status());
    EXPECT_EQ(result, (ImportResult{true, 1, "Imported 1 POIs for Germany"}));
    EXPECT_THAT(calls.progress, ElementsAre(0, 300, 900, 1000));
    EXPECT_THAT(calls.status, ElementsAre("Downloading Germany...", "Parsing Germany POI data...",
                                          "Importing 1 POIs into database...", "Importing... 1 / 1 POIs"));
    EXPECT_EQ(cache_.get_geonames_downloads().at(0).file_size, 0);
}

TEST_F(ExtractImportTest, AMegabyteArrivesInFourChunksAndAFileThatIsNoExtractFails)
{
    import("DE", "", {"Alt"});
    FakeResponse megabyte = FakeResponse::text("", "application/octet-stream");
    for (int piece = 0; piece < 16; ++piece) {  // the network pieces do not decide the chunks
        megabyte.chunks.push_back(std::string(65'536, static_cast<char>('a' + piece)));
    }
    service_.on("GET", "/junk.osm.pbf", megabyte);

    Recorder calls;
    const ImportResult result =
        manager_.download_and_import("DE", "Germany", url("/junk.osm.pbf"), calls.on_progress(), calls.on_status());
    EXPECT_FALSE(result.success);
    EXPECT_THAT(result.message, StartsWith("Parse/import error: "));
    EXPECT_THAT(calls.progress, ElementsAre(0, 75, 150, 225, 300, 300));
    EXPECT_THAT(calls.status, ElementsAre("Downloading Germany...", "Downloading Germany... 0 / 1 MB",
                                          "Downloading Germany... 0 / 1 MB", "Downloading Germany... 1 / 1 MB",
                                          "Downloading Germany... 1 / 1 MB", "Parsing Germany POI data..."));
    EXPECT_EQ(log_count("OSM: " + result.message), 1);
    EXPECT_EQ(log_count("OSM: error detail: "), 1);
    EXPECT_THAT(stored_pois(), ElementsAre("Alt|amenity=cafe|DE|||"));
    EXPECT_THAT(stored_downloads(), ElementsAre("DE|||1"));
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(ExtractImportTest, AnExtractWithoutPoisEmptiesTheCountry)
{
    import("DE", "", {"Alt", "Älter"});
    TestExtract empty;
    empty.nodes = {TestNode{1, 48, 11, {{"highway", "crossing"}}}, TestNode{2, 48, 11.1}};
    const auto [address, size] = serve("/empty.osm.pbf", empty);
    Recorder calls;
    const ImportResult result = manager_.download_and_import("DE", "", address, calls.on_progress(), calls.on_status());
    EXPECT_EQ(result, (ImportResult{true, 0, "Imported 0 POIs for DE"}));
    EXPECT_EQ(calls.progress.back(), 900);
    EXPECT_EQ(calls.status.front(), "Downloading ...");
    EXPECT_EQ(calls.status.back(), "Importing 0 POIs into database...");
    EXPECT_TRUE(stored_pois().empty());
    EXPECT_THAT(stored_downloads(), ElementsAre("DE|||0"));
}

TEST_F(ExtractImportTest, AFailureInALaterInsertBatchLeavesTheStoreAsItWas)
{
    import("DE", "", {"Alt"});
    import("DE", "berlin", {"Be"});
    const auto pois_before = stored_pois();
    const auto records_before = cache_.get_geonames_downloads();

    std::vector<std::string> names;
    for (int i = 0; i < 6000; ++i) {
        names.push_back("POI " + std::to_string(i));
    }
    const auto [address, size] = serve("/big.osm.pbf", named_pois(names));

    enum class Cause { Database, Callback };
    for (const Cause cause : {Cause::Database, Cause::Callback}) {
        SCOPED_TRACE(cause == Cause::Database ? "database" : "callback");
        Recorder calls;
        ProgressCallback progress = calls.on_progress();
        if (cause == Cause::Database) {
            cache_.conn().exec("CREATE TEMP TRIGGER fail_second_batch BEFORE INSERT ON geonames_poi "
                               "WHEN (SELECT COUNT(*) FROM geonames_poi WHERE country_code = 'DE') >= 5000 "
                               "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
        } else {
            progress = [&calls](int current, int total) {
                calls.progress.push_back(current);
                if (current > 900 && current < 1000) {
                    throw std::runtime_error("window gone");
                }
                (void)total;
            };
        }
        const ImportResult result =
            manager_.download_and_import("DE", "Germany", address, progress, calls.on_status());
        cache_.conn().exec("DROP TRIGGER IF EXISTS temp.fail_second_batch");

        EXPECT_FALSE(result.success);
        EXPECT_THAT(result.message, StartsWith("Parse/import error: "));
        EXPECT_THAT(result.message, HasSubstr(cause == Cause::Database ? "disk trouble" : "window gone"));
        EXPECT_THAT(calls.progress, ::testing::Contains(cause == Cause::Database ? 900 : 983));
        EXPECT_THAT(calls.progress, ::testing::Not(::testing::Contains(1000)));
        EXPECT_EQ(stored_pois(), pois_before);
        EXPECT_EQ(cache_.get_geonames_downloads(), records_before);
        EXPECT_NE(sqlite3_get_autocommit(cache_.conn().getHandle()), 0) << "a transaction was left open";
        EXPECT_TRUE(temp_files().empty());
    }

    Recorder calls;
    const ImportResult result = manager_.download_and_import("DE", "Germany", address, calls.on_progress(), calls.on_status());
    EXPECT_EQ(result, (ImportResult{true, 6000, "Imported 6,000 POIs for Germany"}));
    EXPECT_THAT(std::vector<int>(calls.progress.end() - 2, calls.progress.end()), ElementsAre(983, 1000));
    EXPECT_THAT(std::vector<std::string>(calls.status.end() - 3, calls.status.end()),
                ElementsAre("Importing 6,000 POIs into database...", "Importing... 5,000 / 6,000 POIs",
                            "Importing... 6,000 / 6,000 POIs"));
    EXPECT_EQ(stored_pois().size(), 6000U);
}

TEST_F(ExtractImportTest, FailingCallbacksBecomeResultsNotExceptions)
{
    import("DE", "", {"Alt"});
    const auto [address, size] = serve("/de.osm.pbf", named_pois({"Neu"}));
    struct Case {
        std::string fail_on_status;  // the status line whose report throws
        int fail_on_progress;        // the progress value whose report throws (-1: none)
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"Downloading Germany...", -1, "Download failed: "},
        {"", 0, "Download failed: "},
        {"Downloading Germany... 0 / 0 MB", -1, "Parse/import error: "},
        {"Parsing Germany POI data...", -1, "Parse/import error: "},
        {"", 900, "Parse/import error: "},
        {"Importing... 1 / 1 POIs", -1, "Parse/import error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail_on_status + " " + std::to_string(c.fail_on_progress));
        ImportResult result;
        EXPECT_NO_THROW(result = manager_.download_and_import(
                            "DE", "Germany", address,
                            [&c](int current, int) {
                                if (current == c.fail_on_progress) {
                                    throw std::runtime_error("progress bar gone");
                                }
                            },
                            [&c](const std::string& line) {
                                if (line == c.fail_on_status) {
                                    throw std::runtime_error("label gone");
                                }
                            }));
        EXPECT_FALSE(result.success);
        EXPECT_THAT(result.message, StartsWith(c.message_start));
        EXPECT_THAT(stored_pois(), ElementsAre("Alt|amenity=cafe|DE|||"));
        EXPECT_TRUE(temp_files().empty());
    }
}

} // namespace
} // namespace ortelo
