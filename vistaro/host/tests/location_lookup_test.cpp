// The look-ups in the location store over a small geocache.db made here: the nearest cached
// place of a custom POI, the Location Painter's choices and the downloaded-POI search with its
// country, city box and LIKE rules.
#include "vistaro/host/location_lookup.hpp"

#include "testing/temp_folder.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// A geocache.db with the four tables the photo browser reads (as the geolocation program makes
// them, other columns left out) in a temporary folder.
class LocationStoreTest : public ::testing::Test {
protected:
    LocationStoreTest()
    {
        // Only this connection may create the file. It closes at the end of the constructor, and
        // the helpers and the functions under test then open the finished store by its path.
        SQLite::Database db{path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
        db.exec("CREATE TABLE custom_poi (name TEXT NOT NULL, lat REAL NOT NULL, lon REAL NOT NULL)");
        db.exec("CREATE TABLE geocache (lat REAL NOT NULL, lon REAL NOT NULL, country TEXT, state TEXT, city TEXT, "
                "sublocation TEXT)");
        db.exec("CREATE INDEX idx_geocache_lat ON geocache(lat)");
        db.exec("CREATE INDEX idx_geocache_lon ON geocache(lon)");
        db.exec("CREATE TABLE geonames_downloads (country_code TEXT NOT NULL, region_id TEXT, country_name TEXT, "
                "PRIMARY KEY (country_code, region_id))");
        db.exec("CREATE TABLE geonames_poi (name TEXT NOT NULL, lat REAL NOT NULL, lon REAL NOT NULL, "
                "country_code TEXT)");
    }

    [[nodiscard]] fs::path path() const { return folder.path() / "geocache.db"; }

    // Runs one statement with bound values.
    template <typename... Values>
    void exec(const std::string& sql, const Values&... values)
    {
        SQLite::Database db{path().string(), SQLite::OPEN_READWRITE};
        SQLite::Statement statement{db, sql};
        // SQLite counts parameters from 1, and the fold raises the position before each bind. The
        // comma operator runs the binds from left to right, so the values land in the order they
        // were passed.
        int position = 0;
        (statement.bind(++position, values), ...);
        statement.exec();
    }

    void place(double lat, double lon, const char* country, const char* state, const char* city,
               const char* sublocation)
    {
        SQLite::Database db{path().string(), SQLite::OPEN_READWRITE};
        SQLite::Statement statement{db, "INSERT INTO geocache VALUES (?, ?, ?, ?, ?, ?)"};
        statement.bind(1, lat);
        statement.bind(2, lon);
        // The four texts fill the parameters 3 to 6. A null pointer takes the bind without a
        // value, which stores SQL NULL, while "" stays an empty text. The tests need both kinds,
        // as the store can hold either.
        const char* texts[] = {country, state, city, sublocation};
        for (int i = 0; i < 4; ++i) {
            if (texts[i] == nullptr) {
                statement.bind(3 + i);
            } else {
                statement.bind(3 + i, texts[i]);
            }
        }
        statement.exec();
    }

    testing_kit::TempFolder folder;
};

// Returns the "name" of each hit.
std::vector<std::string> names(const ordered_json& hits)
{
    std::vector<std::string> out;
    for (const auto& hit : hits) {
        out.push_back(hit["name"].get<std::string>());
    }
    return out;
}

TEST_F(LocationStoreTest, CustomPoisTakeTheNearestCachedPlaceWithinTheLimitOnBothAxes)
{
    exec("INSERT INTO custom_poi VALUES (?, ?, ?)", "Zoo", 48.0, 11.0);
    exec("INSERT INTO custom_poi VALUES (?, ?, ?)", "Alone", 10.0, 10.0);
    // A custom POI with an empty name is left out, so four rows give three answers. These come
    // back sorted by name, Alone, Edge, Zoo, and not in the order of the inserts.
    exec("INSERT INTO custom_poi VALUES (?, ?, ?)", "", 48.0, 11.0);
    exec("INSERT INTO custom_poi VALUES (?, ?, ?)", "Edge", -33.0, 151.0);
    // Zoo: the row with the smaller sum of differences wins; NULL parts come back empty.
    place(48.0015, 11.0, "Far", "x", "x", "x");
    // From Zoo this row differs by 0.0005 + 0.0005 = 0.001, the one before by 0.0015 + 0, so this
    // one is nearest. The next row has the same latitude but lies 0.0025 away in longitude, beyond
    // the limit of 0.002, and does not count at all.
    place(48.0005, 11.0005, "Germany", nullptr, "München", "Tierpark");
    place(48.0, 11.0025, "Outside", "x", "x", "x");
    // Edge: exactly 0.002 away on one axis does not count.
    place(-33.002, 151.0, "Australia", "NSW", "Sydney", "");
    const ordered_json pois = vistaro::read_custom_pois(path());
    ASSERT_EQ(pois.size(), 3u);
    // A POI with no cached place nearby stays in the list with its own position and empty place
    // texts.
    EXPECT_EQ(pois[0].dump(), R"({"name":"Alone","lat":10.0,"lon":10.0,"country":"","state":"","city":"","sublocation":""})");
    EXPECT_EQ(pois[1]["name"], "Edge");
    EXPECT_EQ(pois[1]["country"], "");
    EXPECT_EQ(pois[2].dump(), R"({"name":"Zoo","lat":48.0,"lon":11.0,"country":"Germany","state":"","city":"München","sublocation":"Tierpark"})");
}

TEST_F(LocationStoreTest, AMissingOrBrokenStoreGivesEmptyAnswers)
{
    EXPECT_EQ(vistaro::read_custom_pois(folder.path() / "none.db"), ordered_json::array());
    EXPECT_EQ(vistaro::search_downloaded_pois(folder.path() / "none.db", "Ab", "", ""), ordered_json::array());
    // With one of the two tables gone the answer is empty as a whole: Zoo is not returned without
    // its place.
    exec("DROP TABLE geocache");
    exec("INSERT INTO custom_poi VALUES (?, ?, ?)", "Zoo", 48.0, 11.0);
    EXPECT_EQ(vistaro::read_custom_pois(path()), ordered_json::array());
    // A store that cannot be read adds nothing, but it must not lose the choices that were added
    // before it.
    vistaro::LocationChoices choices;
    choices.add("Italy", "", "Roma", "");
    choices.add_geocache(path());
    EXPECT_EQ(choices.to_json(ordered_json::array())["countries"], ordered_json({"Italy"}));
}

TEST_F(LocationStoreTest, ChoicesCrossIndexPhotosAndCachedPlacesSortedByCodePoint)
{
    // The countries "germany" and "Germany" differ in case and stay separate. Capital letters have
    // the lower code points, so "Germany" is listed first.
    place(1, 1, "germany", "Bayern", "München", "Altstadt");
    place(2, 2, "Germany", "", "Berlin", "");
    // Cached rows with an empty or NULL country are skipped completely, even their sublocation
    // "Hidden". This differs from add(), which for a photo without a country still keeps the
    // sublocation under its city.
    place(3, 3, "", "", "Nowhere", "Hidden");
    place(4, 4, nullptr, "", "Nowhere", "Hidden");
    vistaro::LocationChoices choices;
    choices.add("", "", "Roma", "Trastevere"); // no country: only the sublocation under its city
    choices.add("Germany", "", "Berlin", "Mitte");
    choices.add_geocache(path());
    // The list of POIs is passed through as given. "Germany" is missing from states_by_country
    // because neither of its two sources names a state, and Berlin, added twice, appears once.
    const ordered_json json = choices.to_json(ordered_json::array({"p"}));
    EXPECT_EQ(json.dump(),
              R"({"pois":["p"],"countries":["Germany","germany"],"cities_by_country":{"Germany":["Berlin"],)"
              R"("germany":["München"]},"states_by_country":{"germany":["Bayern"]},)"
              R"("sublocations_by_city":{"Berlin":["Mitte"],"München":["Altstadt"],"Roma":["Trastevere"]}})");
}

TEST_F(LocationStoreTest, DownloadedPoiSearchNarrowsByCountryAndCityBox)
{
    // This table links a country's name, as the search receives it, to the code that the POI rows
    // carry.
    exec("INSERT INTO geonames_downloads VALUES (?, ?, ?)", "DE", "bayern", "Germany");
    place(48.0, 11.0, "Germany", "", "München", "");
    place(70.0, 25.0, "Norway", "", "Alta", "");
    exec("INSERT INTO geonames_downloads VALUES (?, ?, ?)", "NO", "", "Norway");
    struct Row {
        const char* name;
        double lat;
        double lon;
        const char* code;
    };
    // The first two rows enclose the edge of the box, which lies between 0.27 and 0.28 degrees of
    // latitude. Degrees of longitude shrink towards the poles: at 70 degrees north 0.7 of them are
    // about 0.7 * cos(70) = 0.24 degrees of latitude, so Stortorget has to be found although 0.7
    // is more than 0.28.
    const Row rows[] = {
        {"Stadtmuseum", 48.0 + 0.27, 11.0, "DE"},    // inside the box
        {"Staatsoper", 48.0 + 0.28, 11.0, "DE"},     // just outside it
        {"Stachus", 48.0, 11.0, "AT"},               // another country
        {"st%rk", 48.0, 11.0, "DE"},
        {"Stortorget", 70.0, 25.0 + 0.7, "NO"},      // within the box widened at 70 degrees north
    };
    for (const Row& row : rows) {
        exec("INSERT INTO geonames_poi VALUES (?, ?, ?, ?)", row.name, row.lat, row.lon, row.code);
    }
    const fs::path store = path();
    struct Case {
        const char* query;
        const char* country;
        const char* city;
        std::vector<std::string> expected;
    };
    // An unknown country drops the country filter and the city box together, so "Atlantis" also
    // finds Staatsoper and the Austrian row. The hits are sorted by code point, which puts "st%rk"
    // last. Typed wildcards stay active: "ST%R" needs an r somewhere after "st", which Stadtmuseum
    // does not have.
    const Case cases[] = {
        {"S", "", "", {}},                                                         // one character
        {"st", "Germany", "München", {"Stadtmuseum", "st%rk"}},                     // box
        {"st", "Germany", "Nowhere", {"Staatsoper", "Stadtmuseum", "st%rk"}},        // unknown city: no box
        {"st", "Atlantis", "München", {"Staatsoper", "Stachus", "Stadtmuseum", "Stortorget", "st%rk"}},
        {"st_", "Germany", "", {"Staatsoper", "Stadtmuseum", "st%rk"}},             // "_" matches one character
        {"ST%R", "", "", {"Staatsoper", "Stortorget", "st%rk"}},                     // "%" is a wildcard, A-Z any case
        {"Sto", "Norway", "Alta", {"Stortorget"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(vistaro::search_downloaded_pois(store, c.query, c.country, c.city)), c.expected) << c.query
                                                                                                       << " " << c.country;
    }
}

TEST_F(LocationStoreTest, EightRowsOfOneNameGiveOneHit)
{
    // Ten rows match "Kir", and the nine named Kirche sort before Kirchplatz. The number of rows
    // is limited before equal names are merged, so Kirche uses up the limit and Kirchplatz is
    // missing from the answer.
    for (int i = 0; i < 9; ++i) {
        exec("INSERT INTO geonames_poi VALUES (?, ?, ?, ?)", "Kirche", 1.0 + i, 2.0, "DE");
    }
    exec("INSERT INTO geonames_poi VALUES (?, ?, ?, ?)", "Kirchplatz", 1.0, 2.0, "DE");
    const ordered_json hits = vistaro::search_downloaded_pois(path(), "Kir", "", "");
    EXPECT_EQ(names(hits), std::vector<std::string>{"Kirche"});
}

} // namespace
