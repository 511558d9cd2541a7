// A stress run of crash safety, not a test: run it by hand, e.g. `bench_crash_stress 50` (rounds;
// default 50) with an optional seed after it. The rounds take four kinds of work in turn: the photo browser
// saving keywords into every photo or giving every photo its stars (vistaro-save-child), Ortelo's
// batch run writing the places of the photos (ortelo-run-child), both over copies of the real
// photos of testing/data/real-files with the real ExifTool and a fake Nominatim on loopback; or
// Tagmend's cache build (tagmend-build-child) over a folder of a few thousand small photos into a
// cache of its own, from empty. The round first runs the work to its end twice and measures it,
// then runs the same work again and ends it with SIGKILL at a moment drawn within the shorter of
// the two lengths; a kind that no kill has caught mid-work yet is killed at a moment drawn within
// the writes of that shorter run, so every run of eight rounds or more catches each kind
// mid-work. Then it checks that every imagecache.db row the programs trust (the photo
// browser's scan and Tagmend's freshness rule) says what its photo holds and that every thumbnail
// file decodes whole, runs the same work again to its end and checks that every photo was written
// (every row and thumbnail made) by that next try. Prints the figures of each round, where the kills landed (before the
// first write, mid-work, after the last write, after the work had ended) and the totals; the last
// line gives the aim and "met" or "missed".
#include "platform/child_process.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "suite/exiftool/leftover_temp.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/real_files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/store/image_store.hpp"
#include "vistaro/store/metadata_cache.hpp"
#include "bench/verdict.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_ROUNDS = 50;
// Copies of each real photo in the folder: a longer run gives the kill more moments to fall on.
constexpr int COPIES = 3;
// Photos with positions of their own, one cluster each for Ortelo.
constexpr int POSITIONED = 6;
// The real photos used (those ExifTool can write): JPEGs of several kinds and a phone HEIC.
constexpr const char* REAL_PHOTOS[] = {
    "agency-photo-blank-second-iptc.jpg", "cmyk-with-print-profile.jpg", "jpeg-with-trailing-jfif.jpg",
    "thermal-camera-own-gps.jpg",         "phone-heic-broken-preview.heic",
};
// The small photos of Tagmend's folder: enough that its build runs for seconds, rows and
// thumbnails being written through most of it.
constexpr int TAGMEND_PHOTOS = 2000;
// The different small photos the folder's copies are made of (sizes, places and keywords).
constexpr int TAGMEND_KINDS = 8;
// The thumbnail widths the build makes of each photo.
constexpr int TAGMEND_WIDTHS[] = {300, 600};
// Unkilled runs of the same work before each kill; the kill is drawn within the shortest.
constexpr int MEASURED_RUNS = 2;
// Kills that may land after the work had ended, as a share of all kills: at most.
constexpr double AFTER_END_AIM = 0.10;

// The place fields Ortelo writes, cleared before each of its runs so that it has work to do.
const std::vector<std::string> CLEAR_PLACES{
    "-IPTC:City=",           "-IPTC:Province-State=", "-IPTC:Country-PrimaryLocationName=", "-IPTC:Sub-location=",
    "-XMP-photoshop:City=",  "-XMP-photoshop:State=", "-XMP-photoshop:Country=",            "-XMP-iptcCore:Location=",
};

// The kinds of work a round kills.
enum class Work { browser_save, browser_rating, ortelo_run, tagmend_build };
constexpr std::array<Work, 4> WORKS{Work::browser_save, Work::browser_rating, Work::ortelo_run, Work::tagmend_build};

// Returns the name a round's line gives the work.
const char* work_name(Work work) noexcept
{
    switch (work) {
    case Work::browser_save: return "browser save";
    case Work::browser_rating: return "browser rating";
    case Work::ortelo_run: return "Ortelo run";
    case Work::tagmend_build: return "Tagmend build";
    }
    return "";
}

// What one audit of the rows and thumbnails found.
struct Audit {
    std::size_t rows_trusted = 0;      // rows fresh by the shared rule (browser's scan or Tagmend's look)
    std::size_t rows_wrong = 0;        // of those, rows that do not say what the photo holds
    std::size_t rows_not_trusted = 0;  // rows the rule sends back to the photo
    std::size_t leftovers = 0;         // ExifTool temporary files beside the photos
    std::size_t thumbs_whole = 0;      // thumbnail files that decode whole
    std::size_t thumbs_broken = 0;     // thumbnail files that do not
    std::size_t thumbs_unfinished = 0; // files of thumbnail writers killed before their rename
    std::vector<std::string> wrong;    // the photos of the wrong rows, the broken thumbnail files
};

// Where the kills of one kind of work landed.
struct Landings {
    int rounds = 0;
    int before_first_write = 0;  // nothing written yet (start-up, scan, reads)
    int mid_work = 0;            // some written, not all
    int in_rows = 0;             // Tagmend: of mid_work, while its rows were written
    int in_thumbnails = 0;       // Tagmend: of mid_work, while its thumbnails were made
    int after_last_write = 0;    // all written, the program not yet ended
    int after_end = 0;           // the program had ended before the kill
};

// The totals of the run.
struct Totals {
    std::map<Work, Landings> landings;
    int photos_written_before_kill = 0;
    Audit after_kills{};
    Audit after_next_tries{};
    int next_try_failures = 0; // next tries that did not end well or left a photo unwritten
    int round_failures = 0;    // rounds stopped by an error of the run itself
    std::vector<std::string> problems;
};

// The fields of a record as get_cached_meta hands them back.
suite::CachedMeta cached_fields(const suite::ImageMeta& meta)
{
    return suite::CachedMeta{meta.w,        meta.h,        meta.country,     meta.state, meta.city,
                             meta.sublocation, meta.poi,   meta.keywords,    meta.description,
                             meta.rating,   meta.date,     meta.gps_lat,     meta.gps_lon};
}

// Reads what the photos hold now with the photo browser's own reader (a store without a cache,
// with a data folder of its own); returns path key -> record.
std::map<std::string, suite::ImageMeta> read_photos(const fs::path& folder)
{
    const testing_kit::TempFolder reader_data;
    vistaro::StartupValues values{reader_data.path(), suite::current_search_places()};
    values.exiftool().init_exiftool();
    vistaro::ImageStore store{values, nullptr};
    const std::size_t total = store.scan(folder, false);
    store.read_metadata_batch(0, total);
    std::map<std::string, suite::ImageMeta> held;
    const auto list = store.current();
    for (std::size_t idx = 0; idx < list->size(); ++idx) {
        if (const auto record = list->record(idx); record && record->meta_loaded) {
            held.emplace(record->path, record->meta);
        }
    }
    return held;
}

// Checks every row of the photos against what they hold (`held`), by both programs' ways of
// trusting one.
Audit audit_rows(const fs::path& db, const std::map<std::string, suite::ImageMeta>& held,
                 const std::vector<std::string>& photos)
{
    Audit found;
    suite::MetadataCache cache{db};
    const vistaro::CachedRecords browser = vistaro::get_fresh_batch(cache, photos);
    for (const auto& photo : photos) {
        if (fs::exists(photo + std::string{suite::EXIFTOOL_TEMP_SUFFIX})) {
            ++found.leftovers;
        }
        if (!cache.has_meta_row(photo)) {
            continue;
        }
        const auto stamp = suite::file_stamp(photo);
        const auto tagmend = stamp ? cache.get_cached_meta(photo, *stamp) : std::nullopt;
        const auto by_browser = browser.find(photo);
        const bool trusted = tagmend.has_value() || by_browser != browser.end();
        if (!trusted) {
            ++found.rows_not_trusted;
            continue;
        }
        ++found.rows_trusted;
        const auto now = held.find(photo);
        const bool right = now != held.end() && (!tagmend || *tagmend == cached_fields(now->second)) &&
                           (by_browser == browser.end() || by_browser->second == now->second);
        if (!right) {
            ++found.rows_wrong;
            found.wrong.push_back(photo);
        }
    }
    cache.close();
    return found;
}

// Checks every file of a thumbnail folder: each thumbnail must decode whole; files of writers
// killed before their rename are counted apart.
void audit_thumbnails(const fs::path& folder, Audit& found)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator{folder, error}) {
        const std::string name = entry.path().filename().string();
        if (suite::is_unfinished_thumbnail_name(name)) {
            ++found.thumbs_unfinished;
        } else if (suite::is_whole_jpeg_file(entry.path())) {
            ++found.thumbs_whole;
        } else {
            ++found.thumbs_broken;
            found.wrong.push_back(entry.path().string());
        }
    }
}

// Adds an audit to a total.
void add(Audit& total, const Audit& one)
{
    total.rows_trusted += one.rows_trusted;
    total.rows_wrong += one.rows_wrong;
    total.rows_not_trusted += one.rows_not_trusted;
    total.leftovers += one.leftovers;
    total.thumbs_whole += one.thumbs_whole;
    total.thumbs_broken += one.thumbs_broken;
    total.thumbs_unfinished += one.thumbs_unfinished;
    total.wrong.insert(total.wrong.end(), one.wrong.begin(), one.wrong.end());
}

// A child run: its command line, ended with SIGKILL after `kill_after` (none: runs to its end).
struct ChildRun {
    bool killed = false;
    int exit_code = -1;
    std::string out;
    std::chrono::milliseconds took{0};
};

// When a run's writes were seen, in ms from its start: the first and the last change of its count.
struct WriteSpan {
    std::optional<long long> first;
    std::optional<long long> last;
};

// Runs `argv` to its end, or ends it with SIGKILL after `kill_after`. With `written` (a cheap count
// of what the work wrote so far), a watcher thread asks it every few ms meanwhile and notes into
// `span` when the count first rose and when it last changed.
ChildRun run_child(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> kill_after,
                   const std::function<std::size_t()>& written = {}, WriteSpan* span = nullptr)
{
    ChildRun run;
    const auto start = Clock::now();
    std::atomic<bool> ended_watch{false};
    std::thread watcher;
    if (written && span != nullptr) {
        watcher = std::thread{[&] {
            std::size_t last = written();
            while (!ended_watch.load()) {
                std::this_thread::sleep_for(5ms);
                const std::size_t now = written();
                if (now != last) {
                    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                    span->first = span->first.value_or(at);
                    span->last = at;
                    last = now;
                }
            }
        }};
    }
    platform::ChildProcess child{argv};
    const auto deadline = kill_after ? start + *kill_after : start + 600s;
    std::string err;
    const bool ended = child.read_all(run.out, err, deadline);
    if (!ended) {
        child.kill();
        run.killed = kill_after.has_value();
    }
    run.exit_code = child.wait_until(Clock::now() + 60s).value_or(-1);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ended_watch = true;
    if (watcher.joinable()) {
        watcher.join();
    }
    return run;
}

// Returns which file each of `photos` is now (inode and change time), "" for one that is missing.
std::vector<std::string> file_identities(const std::vector<std::string>& photos)
{
    std::vector<std::string> found;
    found.reserve(photos.size());
    for (const auto& photo : photos) {
        struct stat status{};
        found.push_back(::stat(photo.c_str(), &status) == 0
                            ? fmt::format("{}:{}.{}", status.st_ino, status.st_ctim.tv_sec, status.st_ctim.tv_nsec)
                            : std::string{});
    }
    return found;
}

// Returns how many of `photos` are other files now than `before` says (ExifTool writes a new file).
std::size_t photos_replaced(const std::vector<std::string>& photos, const std::vector<std::string>& before)
{
    const std::vector<std::string> now = file_identities(photos);
    std::size_t count = 0;
    for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) {
        count += now[i] != before[i] ? 1 : 0;
    }
    return count;
}

// Returns how many photos hold `keyword` among their keywords.
std::size_t photos_with_keyword(const std::map<std::string, suite::ImageMeta>& held, const std::string& keyword)
{
    std::size_t count = 0;
    for (const auto& [path, meta] : held) {
        count += std::find(meta.keywords.begin(), meta.keywords.end(), keyword) != meta.keywords.end() ? 1 : 0;
    }
    return count;
}

// Returns how many photos hold the rating `stars`.
std::size_t photos_with_rating(const std::map<std::string, suite::ImageMeta>& held, int stars)
{
    return static_cast<std::size_t>(
        std::count_if(held.begin(), held.end(), [stars](const auto& entry) { return entry.second.rating == stars; }));
}

// Returns how many of `photos` hold a city.
std::size_t photos_with_city(const std::map<std::string, suite::ImageMeta>& held, const std::vector<std::string>& photos)
{
    std::size_t count = 0;
    for (const auto& [path, meta] : held) {
        const bool counted = std::find(photos.begin(), photos.end(), path) != photos.end();
        count += counted && !meta.city.empty() ? 1 : 0;
    }
    return count;
}

// Returns the rows of a cache file (0 when it cannot be read).
std::size_t rows_in(const fs::path& db)
{
    if (!fs::exists(db)) {
        return 0;
    }
    try {
        suite::MetadataCache cache{db};
        const auto rows = static_cast<std::size_t>(cache.count_cached());
        cache.close();
        return rows;
    } catch (const std::exception&) {
        return 0;
    }
}

// Returns the thumbnail files of a folder (unfinished ones left out).
std::size_t thumbnails_in(const fs::path& folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator{folder, error}) {
        count += suite::is_thumbnail_file_name(entry.path().filename().string()) ? 1 : 0;
    }
    return count;
}

// Makes Tagmend's folder: TAGMEND_KINDS small photos of their own sizes, places and keywords,
// copied to TAGMEND_PHOTOS files; returns their paths.
std::vector<std::string> make_tagmend_photos(const fs::path& folder)
{
    std::vector<fs::path> kinds;
    for (int kind = 0; kind < TAGMEND_KINDS; ++kind) {
        testing_kit::PhotoSpec spec;
        spec.width = kind % 2 == 0 ? 640 + 40 * kind : 480;
        spec.height = kind % 2 == 0 ? 480 : 640 + 40 * kind;
        spec.tags = {{"IPTC:City", fmt::format("City {}", kind)},
                     {"IPTC:Keywords", fmt::format("kind {}", kind)},
                     {"XMP-xmp:Rating", std::to_string(kind % 6)}};
        kinds.push_back(testing_kit::make_photo(folder, fmt::format("kind-{}.jpg", kind), spec));
    }
    std::vector<std::string> photos;
    for (const auto& kind : kinds) {
        photos.push_back(kind.string());
    }
    for (int i = TAGMEND_KINDS; i < TAGMEND_PHOTOS; ++i) {
        const fs::path copy = folder / fmt::format("s{:05}.jpg", i);
        fs::copy_file(kinds[static_cast<std::size_t>(i % TAGMEND_KINDS)], copy);
        photos.push_back(copy.string());
    }
    return photos;
}

// Prints one audit.
std::string audit_text(const Audit& audit, bool thumbnails)
{
    std::string text = fmt::format("{} rows trusted, {} wrong, {} sent back to their photos", audit.rows_trusted,
                                   audit.rows_wrong, audit.rows_not_trusted);
    if (thumbnails) {
        text += fmt::format(", {} thumbnails whole, {} not, {} unfinished files", audit.thumbs_whole,
                            audit.thumbs_broken, audit.thumbs_unfinished);
    } else {
        text += fmt::format(", {} temporary files", audit.leftovers);
    }
    return text;
}

// Returns where a kill landed, from what was written by then out of `expected`.
const char* landing(const ChildRun& killed, std::size_t written, std::size_t expected) noexcept
{
    if (!killed.killed) {
        return "after the work had ended";
    }
    if (written == 0) {
        return "before the first write";
    }
    return written < expected ? "mid-work" : "after the last write";
}

// Counts a kill's landing into `into`.
void count_landing(Landings& into, const ChildRun& killed, std::size_t written, std::size_t expected)
{
    ++into.rounds;
    if (!killed.killed) {
        ++into.after_end;
    } else if (written == 0) {
        ++into.before_first_write;
    } else if (written < expected) {
        ++into.mid_work;
    } else {
        ++into.after_last_write;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : DEFAULT_ROUNDS;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
    if (rounds < 1) {
        fmt::print(stderr, "usage: {} [rounds] [seed]\n", argv[0]);
        return 2;
    }
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path browser_child = bin / "vistaro-save-child";
    const fs::path ortelo_child = bin / "ortelo-run-child";
    const fs::path tagmend_child = bin / "tagmend-build-child";
    for (const auto& program : {browser_child, ortelo_child, tagmend_child}) {
        if (!fs::exists(program)) {
            fmt::print(stderr, "{} is missing: build it first\n", program.string());
            return 2;
        }
    }
    testing_kit::TempDataFolder data;
    fs::create_directories(data.data_folder());
    const fs::path db = data.data_folder() / suite::IMAGE_CACHE_FILE_NAME;
    const testing_kit::TempFolder photo_folder;
    std::vector<std::string> photos;
    for (int copy = 0; copy < COPIES; ++copy) {
        for (const char* name : REAL_PHOTOS) {
            const fs::path real{name};
            const std::string copy_name = real.stem().string() + "-" + std::to_string(copy) + real.extension().string();
            photos.push_back(testing_kit::copy_real_file(name, photo_folder.path(), copy_name).string());
        }
    }
    // Photos Ortelo places, each at a position of its own (about 1 km apart), so that its run
    // writes one cluster after another; the copies of the phone photo get their positions moved.
    // (The thermal camera's own GPS record is not one its position reader takes.)
    std::vector<std::string> positioned;
    for (int i = 0; i < POSITIONED; ++i) {
        const std::string photo =
            testing_kit::copy_real_file("phone-heic-with-gps.heic", photo_folder.path(), fmt::format("placed-{}.heic", i))
                .string();
        const double lat = 23.1779 + 0.01 * i;
        (void)testing_kit::run_exiftool({"-q", "-overwrite_original", fmt::format("-GPSLatitude={}", lat),
                                         "-GPSLatitudeRef=N", fmt::format("-XMP-exif:GPSLatitude={}", lat), photo});
        positioned.push_back(photo);
        photos.push_back(photo);
    }
    // Tagmend's folder and its own cache (imagecache.db and thumbcache), emptied before each build
    // it measures or kills. Its photos are never written, so what they hold is read once.
    const testing_kit::TempFolder tagmend_folder;
    const fs::path tagmend_photos_folder = tagmend_folder.path() / "photos";
    const fs::path tagmend_data = tagmend_folder.path() / "data";
    const fs::path tagmend_db = tagmend_data / suite::IMAGE_CACHE_FILE_NAME;
    const fs::path tagmend_thumbs = tagmend_data / "thumbcache";
    fs::create_directories(tagmend_photos_folder);
    const std::vector<std::string> tagmend_photos = make_tagmend_photos(tagmend_photos_folder);
    const auto tagmend_held = read_photos(tagmend_photos_folder);
    const std::size_t tagmend_expected = tagmend_photos.size() * (1 + std::size(TAGMEND_WIDTHS));
    const auto empty_tagmend_cache = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::remove(tagmend_db.string() + suffix);
        }
        fs::remove_all(tagmend_thumbs);
        fs::create_directories(tagmend_thumbs);
    };

    testing_kit::FakeHttpService nominatim;
    nominatim.on("GET", "/reverse", [](const testing_kit::FakeRequest& request) {
        const bool los_angeles = std::stod(request.param("lon")) < 0;
        return testing_kit::FakeResponse::text(
            los_angeles ? R"({"address":{"city":"Los Angeles","state":"California","country":"United States","country_code":"us"}})"
                        : R"({"address":{"city":"Guangzhou","state":"Guangdong","country":"China","country_code":"cn"}})");
    });
    const testing_kit::ScopedEnv nominatim_url{"ORTELO_NOMINATIM_URL", nominatim.base_url()};
    const testing_kit::ScopedEnv overpass_urls{"ORTELO_OVERPASS_URLS", "http://127.0.0.1:9/api/interpreter"};

    const auto browser_argv = [&](bool rate, const std::string& value) {
        std::vector<std::string> argv{browser_child.string()};
        if (rate) {
            argv.emplace_back("--rate");
        }
        argv.push_back(photo_folder.path().string());
        for (const auto& photo : photos) {
            argv.push_back(photo);
            argv.push_back(value);
        }
        return argv;
    };
    const std::vector<std::string> ortelo_argv{ortelo_child.string(), photo_folder.path().string()};
    const std::vector<std::string> tagmend_argv{tagmend_child.string(), tagmend_photos_folder.string(),
                                                tagmend_data.string(), testing_kit::exiftool_program().string()};
    const auto clear_places = [&] {
        std::vector<std::string> args{"-q", "-P", "-overwrite_original"};
        args.insert(args.end(), CLEAR_PLACES.begin(), CLEAR_PLACES.end());
        args.insert(args.end(), positioned.begin(), positioned.end());
        (void)testing_kit::run_exiftool(args);
    };
    fmt::print("{} photos ({} with a position) for the browser and Ortelo, {} small photos for Tagmend; seed {}\n",
               photos.size(), positioned.size(), tagmend_photos.size(), seed);
    std::fflush(stdout);

    std::mt19937 random{seed};
    Totals totals;
    int last_stars = 0;  // the stars the last rating round gave every photo
    const auto started = Clock::now();
    for (int round = 1; round <= rounds; ++round) {
        // A round that cannot go on (a step of the run itself failing) is told and counted; the
        // next round still runs.
        try {
            // The kinds take their turns, so every kind has a round in every four.
            const Work work = WORKS[static_cast<std::size_t>(round - 1) % WORKS.size()];
            const bool tagmend = work == Work::tagmend_build;
            // The measured runs (1 and 2) and the killed one (0) each give stars other than those the
            // photos hold before it, so each has every photo to write.
            const auto stars_of = [&last_stars](int measured) {
                const int step = measured > 0 ? measured - 1 : MEASURED_RUNS;
                return (last_stars + step) % 5 + 1;
            };
            const int stars = stars_of(0);
            const std::string keyword = "round-" + std::to_string(round);
            const auto argv_of = [&](int measured) {
                switch (work) {
                case Work::browser_save:
                    return browser_argv(false, measured > 0 ? fmt::format("{}-measured-{}", keyword, measured) : keyword);
                case Work::browser_rating:
                    return browser_argv(true, std::to_string(stars_of(measured)));
                case Work::ortelo_run: return ortelo_argv;
                case Work::tagmend_build: return tagmend_argv;
                }
                return ortelo_argv;
            };
            const auto prepare = [&] {
                if (work == Work::ortelo_run) {
                    clear_places();
                } else if (tagmend) {
                    empty_tagmend_cache();
                }
            };
            const auto written_now = [&](const std::map<std::string, suite::ImageMeta>& held) -> std::size_t {
                switch (work) {
                case Work::browser_save: return photos_with_keyword(held, keyword);
                case Work::browser_rating: return photos_with_rating(held, stars);
                case Work::ortelo_run: return photos_with_city(held, positioned);
                case Work::tagmend_build: return rows_in(tagmend_db) + thumbnails_in(tagmend_thumbs);
                }
                return 0;
            };
            const std::size_t expected = tagmend ? tagmend_expected : work == Work::ortelo_run ? positioned.size() : photos.size();
            const auto audit = [&](std::map<std::string, suite::ImageMeta>& held) {
                if (tagmend) {
                    Audit found = audit_rows(tagmend_db, tagmend_held, tagmend_photos);
                    audit_thumbnails(tagmend_thumbs, found);
                    return found;
                }
                held = read_photos(photo_folder.path());
                return audit_rows(db, held, photos);
            };

            // The same work to its end, measured: the kill falls at any moment of its length (the
            // shorter of two runs, as other work on the machine stretches single runs).
            // Each measured run also notes when its writes came, from a cheap count of them: the
            // photos replaced on disk, or Tagmend's thumbnail files.
            std::chrono::milliseconds length{std::chrono::hours{1}};
            std::vector<long long> measured_ms;
            WriteSpan writes;
            for (int measured = 1; measured <= MEASURED_RUNS; ++measured) {
                prepare();
                const std::vector<std::string>& watched = work == Work::ortelo_run ? positioned : photos;
                const std::vector<std::string> before = tagmend ? std::vector<std::string>{} : file_identities(watched);
                const auto written_so_far = [&]() -> std::size_t {
                    return tagmend ? thumbnails_in(tagmend_thumbs) : photos_replaced(watched, before);
                };
                WriteSpan span;
                const ChildRun whole = run_child(argv_of(measured), std::nullopt, written_so_far, &span);
                if (whole.took < length) {
                    length = whole.took;
                    writes = span;
                }
                measured_ms.push_back(whole.took.count());
            }
            prepare();
            // A kind that no kill caught mid-work yet is killed within the writes of its shorter
            // measured run; the others at any moment of it.
            Landings& landings = totals.landings[work];
            const bool aimed = landings.mid_work == 0 && landings.rounds > 0 && writes.first && writes.last &&
                               *writes.last > *writes.first;
            std::uniform_int_distribution<long long> moment{aimed ? *writes.first : 0,
                                                            aimed ? *writes.last : std::max<long long>(length.count(), 1)};
            const std::chrono::milliseconds kill_after{moment(random)};
            const ChildRun killed = run_child(argv_of(0), kill_after);
            std::map<std::string, suite::ImageMeta> held;
            const Audit after_kill = audit(held);
            const std::size_t rows_after_kill = tagmend ? rows_in(tagmend_db) : 0;
            const std::size_t written = written_now(held);
            count_landing(landings, killed, written, expected);
            if (tagmend && killed.killed && written > 0 && written < expected) {
                ++(rows_after_kill < tagmend_photos.size() ? landings.in_rows : landings.in_thumbnails);
            }
            totals.photos_written_before_kill += static_cast<int>(written);
            add(totals.after_kills, after_kill);

            const ChildRun next = run_child(argv_of(0), std::nullopt);
            const Audit after_next = audit(held);
            const std::size_t written_next = written_now(held);
            const bool whole_cache = !tagmend || (after_next.rows_trusted == tagmend_photos.size() &&
                                                  after_next.thumbs_whole == tagmend_photos.size() * std::size(TAGMEND_WIDTHS));
            const bool next_ok = next.exit_code == 0 && written_next == expected && whole_cache &&
                                 (work != Work::ortelo_run || next.out.find("done ") != std::string::npos);
            if (!next_ok) {
                ++totals.next_try_failures;
                totals.problems.push_back(fmt::format("round {}: next try status {}, {} of {} written: {}", round,
                                                      next.exit_code, written_next, expected, next.out));
            }
            add(totals.after_next_tries, after_next);
            last_stars = work == Work::browser_rating ? stars : last_stars;
            fmt::print("round {:2} {:14}: whole runs {} ms, killed after {:5} ms{}, {}: {} of {} written; after the kill "
                       "{}; next try {} ({} ms), {} of {} written; then {}\n",
                       round, work_name(work), fmt::join(measured_ms, " and "), kill_after.count(),
                       aimed ? fmt::format(" (aimed within its writes, {}-{} ms)", *writes.first, *writes.last)
                             : std::string{},
                       landing(killed, written, expected),
                       written, expected, audit_text(after_kill, tagmend), next_ok ? "ok" : "FAILED", next.took.count(),
                       written_next, expected, audit_text(after_next, tagmend));
            std::fflush(stdout);
        } catch (const std::exception& error) {
            ++totals.round_failures;
            totals.problems.push_back(fmt::format("round {}: stopped: {}", round, error.what()));
            fmt::print("round {:2}: stopped: {}\n", round, error.what());
            std::fflush(stdout);
        }
    }
    const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
    fmt::print("\n{} rounds in {:.0f} s\n", rounds, seconds);
    int after_end = 0;
    bool every_kind_mid_work = true;
    for (const Work work : WORKS) {
        const Landings& l = totals.landings[work];
        after_end += l.after_end;
        every_kind_mid_work = every_kind_mid_work && l.mid_work > 0;
        fmt::print("{:14}: {:2} kills: {} before the first write, {} mid-work{}, {} after the last write, {} after the "
                   "work had ended\n",
                   work_name(work), l.rounds, l.before_first_write, l.mid_work,
                   work == Work::tagmend_build ? fmt::format(" ({} while writing rows, {} while making thumbnails)",
                                                             l.in_rows, l.in_thumbnails)
                                               : std::string{},
                   l.after_last_write, l.after_end);
    }
    const double after_end_share = static_cast<double>(after_end) / rounds;
    fmt::print("kills after the work had ended: {} of {} ({:.0f}%)\n", after_end, rounds, 100 * after_end_share);
    fmt::print("written before the kills: {}\n", totals.photos_written_before_kill);
    fmt::print("after the kills:      {}\n", audit_text(totals.after_kills, true));
    fmt::print("after the next tries: {}\n", audit_text(totals.after_next_tries, true));
    fmt::print("next tries that failed: {}; rounds stopped by an error: {}\n", totals.next_try_failures,
               totals.round_failures);
    for (const auto& photo : totals.after_kills.wrong) {
        fmt::print("wrong after a kill: {}\n", photo);
    }
    for (const auto& photo : totals.after_next_tries.wrong) {
        fmt::print("wrong after a next try: {}\n", photo);
    }
    for (const auto& problem : totals.problems) {
        fmt::print("{}\n", problem);
    }
    const bool sound = totals.after_kills.rows_wrong == 0 && totals.after_next_tries.rows_wrong == 0 &&
                       totals.after_kills.thumbs_broken == 0 && totals.after_next_tries.thumbs_broken == 0 &&
                       totals.next_try_failures == 0 && totals.round_failures == 0 &&
                       totals.after_next_tries.leftovers == 0;
    const bool met = sound && after_end_share < AFTER_END_AIM && every_kind_mid_work;
    fmt::print("aim: no wrong row, every thumbnail whole, every next try done, each kind of work killed mid-work, "
               "under {:.0f}% of kills after the work had ended: {} wrong rows, {} broken thumbnails, {} next tries "
               "failed, {}, {:.0f}% after the end: {}\n",
               100 * AFTER_END_AIM, totals.after_kills.rows_wrong + totals.after_next_tries.rows_wrong,
               totals.after_kills.thumbs_broken + totals.after_next_tries.thumbs_broken, totals.next_try_failures,
               every_kind_mid_work ? "every kind killed mid-work" : "a kind never killed mid-work",
               100 * after_end_share, bench::verdict(met));
    return met ? 0 : 1;
}
