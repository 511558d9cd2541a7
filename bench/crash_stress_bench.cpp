// A stress run of crash safety, not a test: run it by hand, e.g. `bench_crash_stress 50` (rounds;
// default 50) with an optional seed after it. Each round starts the photo browser saving keywords
// into every photo (vistaro-save-child) or Ortelo's batch run writing the places of the photos
// (ortelo-run-child), over copies of the real photos of testing/data/real-files, with the real
// ExifTool and a fake Nominatim on loopback, and ends it with SIGKILL at a random moment of its
// work. Then it checks that every imagecache.db row the programs trust (the photo browser's scan
// and Tagmend's freshness rule) says what its photo holds, runs the same work again to its end
// and checks that every photo was written by that next try. Prints the figures of each round and
// the totals, and "Done" when nothing was wrong.
#include "platform/child_process.hpp"
#include "suite/cache/file_stamp.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "suite/exiftool/leftover_temp.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/real_files.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/store/image_store.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// The place fields Ortelo writes, cleared before each of its rounds so that it has work to do.
const std::vector<std::string> CLEAR_PLACES{
    "-IPTC:City=",           "-IPTC:Province-State=", "-IPTC:Country-PrimaryLocationName=", "-IPTC:Sub-location=",
    "-XMP-photoshop:City=",  "-XMP-photoshop:State=", "-XMP-photoshop:Country=",            "-XMP-iptcCore:Location=",
};

// What one audit of the rows found.
struct Audit {
    std::size_t rows_trusted = 0;      // rows fresh by the shared rule (browser's scan or Tagmend's look)
    std::size_t rows_wrong = 0;        // of those, rows that do not say what the photo holds
    std::size_t rows_not_trusted = 0;  // rows the rule sends back to the photo
    std::size_t leftovers = 0;         // ExifTool temporary files beside the photos
    std::vector<std::string> wrong;    // the photos of the wrong rows
};

// The totals of the run.
struct Totals {
    int browser_rounds = 0;
    int ortelo_rounds = 0;
    int killed = 0;            // children the kill found running
    int finished_first = 0;    // children that ended before the kill
    int photos_written_before_kill = 0;
    Audit after_kills{};
    Audit after_next_tries{};
    int next_try_failures = 0; // next tries that did not end well or left a photo unwritten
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

// Checks every row of the photos against what they hold, by both programs' ways of trusting one.
Audit audit(const fs::path& db, const fs::path& folder, const std::vector<std::string>& photos)
{
    Audit found;
    const auto held = read_photos(folder);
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

// Adds an audit to a total.
void add(Audit& total, const Audit& one)
{
    total.rows_trusted += one.rows_trusted;
    total.rows_wrong += one.rows_wrong;
    total.rows_not_trusted += one.rows_not_trusted;
    total.leftovers += one.leftovers;
    total.wrong.insert(total.wrong.end(), one.wrong.begin(), one.wrong.end());
}

// A child run: its command line, ended with SIGKILL after `kill_after` (none: runs to its end).
struct ChildRun {
    bool killed = false;
    int exit_code = -1;
    std::string out;
    std::chrono::milliseconds took{0};
};

ChildRun run_child(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> kill_after)
{
    ChildRun run;
    const auto start = Clock::now();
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
    return run;
}

// Returns how many photos hold `keyword` among their keywords.
std::size_t photos_with_keyword(const fs::path& folder, const std::string& keyword)
{
    std::size_t count = 0;
    for (const auto& [path, meta] : read_photos(folder)) {
        count += std::find(meta.keywords.begin(), meta.keywords.end(), keyword) != meta.keywords.end() ? 1 : 0;
    }
    return count;
}

// Returns how many of `photos` hold a city.
std::size_t photos_with_city(const fs::path& folder, const std::vector<std::string>& photos)
{
    std::size_t count = 0;
    for (const auto& [path, meta] : read_photos(folder)) {
        const bool counted = std::find(photos.begin(), photos.end(), path) != photos.end();
        count += counted && !meta.city.empty() ? 1 : 0;
    }
    return count;
}

// Prints one audit.
std::string audit_text(const Audit& audit)
{
    return fmt::format("{} rows trusted, {} wrong, {} sent back to their photos, {} temporary files", audit.rows_trusted,
                       audit.rows_wrong, audit.rows_not_trusted, audit.leftovers);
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
    for (const auto& program : {browser_child, ortelo_child}) {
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
    testing_kit::FakeHttpService nominatim;
    nominatim.on("GET", "/reverse", [](const testing_kit::FakeRequest& request) {
        const bool los_angeles = std::stod(request.param("lon")) < 0;
        return testing_kit::FakeResponse::text(
            los_angeles ? R"({"address":{"city":"Los Angeles","state":"California","country":"United States","country_code":"us"}})"
                        : R"({"address":{"city":"Guangzhou","state":"Guangdong","country":"China","country_code":"cn"}})");
    });
    const testing_kit::ScopedEnv nominatim_url{"ORTELO_NOMINATIM_URL", nominatim.base_url()};
    const testing_kit::ScopedEnv overpass_urls{"ORTELO_OVERPASS_URLS", "http://127.0.0.1:9/api/interpreter"};

    const auto browser_argv = [&](const std::string& keyword) {
        std::vector<std::string> argv{browser_child.string(), photo_folder.path().string()};
        for (const auto& photo : photos) {
            argv.push_back(photo);
            argv.push_back(keyword);
        }
        return argv;
    };
    const std::vector<std::string> ortelo_argv{ortelo_child.string(), photo_folder.path().string()};
    const auto clear_places = [&] {
        std::vector<std::string> args{"-q", "-P", "-overwrite_original"};
        args.insert(args.end(), CLEAR_PLACES.begin(), CLEAR_PLACES.end());
        args.insert(args.end(), positioned.begin(), positioned.end());
        (void)testing_kit::run_exiftool(args);
    };

    // How long each kind of work takes to its end, so the kills fall anywhere within it.
    const ChildRun browser_whole = run_child(browser_argv("calibration"), std::nullopt);
    clear_places();
    const ChildRun ortelo_whole = run_child(ortelo_argv, std::nullopt);
    fmt::print("{} photos ({} with a position), seed {}; a whole save of every photo takes {} ms (status {}), a whole "
               "Ortelo run {} ms (status {})\n",
               photos.size(), positioned.size(), seed, browser_whole.took.count(), browser_whole.exit_code,
               ortelo_whole.took.count(), ortelo_whole.exit_code);

    std::mt19937 random{seed};
    Totals totals;
    const auto started = Clock::now();
    for (int round = 1; round <= rounds; ++round) {
        const bool browser = random() % 2 == 0;
        const std::string keyword = "round-" + std::to_string(round);
        if (!browser) {
            clear_places();
        }
        const auto& whole = browser ? browser_whole : ortelo_whole;
        std::uniform_int_distribution<long long> moment{0, std::max<long long>(whole.took.count(), 1)};
        const std::chrono::milliseconds kill_after{moment(random)};  // at any moment of the whole work
        const ChildRun killed = run_child(browser ? browser_argv(keyword) : ortelo_argv, kill_after);
        (browser ? totals.browser_rounds : totals.ortelo_rounds) += 1;
        (killed.killed ? totals.killed : totals.finished_first) += 1;
        const std::size_t written = browser ? photos_with_keyword(photo_folder.path(), keyword)
                                            : photos_with_city(photo_folder.path(), positioned);
        totals.photos_written_before_kill += static_cast<int>(written);
        const Audit after_kill = audit(db, photo_folder.path(), photos);
        add(totals.after_kills, after_kill);

        const ChildRun next = run_child(browser ? browser_argv(keyword) : ortelo_argv, std::nullopt);
        const std::size_t written_next = browser ? photos_with_keyword(photo_folder.path(), keyword)
                                                 : photos_with_city(photo_folder.path(), positioned);
        const std::size_t expected = browser ? photos.size() : positioned.size();
        const bool next_ok = next.exit_code == 0 && written_next == expected &&
                             (browser || next.out.find("done ") != std::string::npos);
        if (!next_ok) {
            ++totals.next_try_failures;
            totals.problems.push_back(fmt::format("round {}: next try status {}, {} of {} photos written: {}", round,
                                                  next.exit_code, written_next, expected, next.out));
        }
        const Audit after_next = audit(db, photo_folder.path(), photos);
        add(totals.after_next_tries, after_next);
        fmt::print("round {:2} {:7} killed after {:5} ms{}: {} of {} photos written; after the kill {}; next try {} "
                   "({} ms), {} of {} written; then {}\n",
                   round, browser ? "browser" : "ortelo", kill_after.count(), killed.killed ? "" : " (had ended)", written,
                   expected, audit_text(after_kill), next_ok ? "ok" : "FAILED", next.took.count(), written_next,
                   expected, audit_text(after_next));
        std::fflush(stdout);
    }
    const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
    fmt::print("\n{} rounds in {:.0f} s: {} browser saves, {} Ortelo runs; {} killed while working, {} had ended\n",
               rounds, seconds, totals.browser_rounds, totals.ortelo_rounds, totals.killed, totals.finished_first);
    fmt::print("photos written before the kills: {}\n", totals.photos_written_before_kill);
    fmt::print("after the kills:      {}\n", audit_text(totals.after_kills));
    fmt::print("after the next tries: {}\n", audit_text(totals.after_next_tries));
    fmt::print("next tries that failed: {}\n", totals.next_try_failures);
    for (const auto& photo : totals.after_kills.wrong) {
        fmt::print("wrong row after a kill: {}\n", photo);
    }
    for (const auto& photo : totals.after_next_tries.wrong) {
        fmt::print("wrong row after a next try: {}\n", photo);
    }
    for (const auto& problem : totals.problems) {
        fmt::print("{}\n", problem);
    }
    const bool sound = totals.after_kills.rows_wrong == 0 && totals.after_next_tries.rows_wrong == 0 &&
                       totals.next_try_failures == 0 && totals.after_next_tries.leftovers == 0;
    fmt::print("{}\n", sound ? "Done" : "FAILED");
    return sound ? 0 : 1;
}
