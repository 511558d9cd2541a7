// The photo browser started as `vistaro --folder FOLDER` does, each start a process of its own
// (this program run again, its window on the display, e.g. under xvfb-run), on a folder of 1,000
// and of 100,000 small real JPEGs, five times with the cache Tagmend's build leaves (a fresh
// imagecache.db row and the thumbnail files of every photo) and five times with no cache at all
// (medians): the time from the launch of the process to the `open_folder` reply, to the first
// painted picture and (cached) to "Ready", the rows checked against their photos on the way.
// Aims: the first picture within 1 s of the launch at 100,000 cached photos, and a cached start no
// slower to its first picture than an uncached one.
#include "platform/child_process.hpp"
#include "suite/process_end.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/thumb_pool.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/app/program.hpp"
#include "vistaro/store/metadata_cache.hpp"
#include "webview/tests/web_test_kit.hpp"
#include "bench/verdict.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::chrono::minutes LONG_WAIT{10};
constexpr double FIRST_PICTURE_AIM_MS = 1000;
constexpr int LINKS_PER_FILE = 50000;
constexpr const char* CHILD_MODE = "--start-on";
constexpr std::chrono::seconds SETTLE{1};  // the pause before each start, after the disk is synced
constexpr int STARTS = 5;  // starts of each kind and size; the figures are their medians (one start varies by up to 100 ms)

// Watches, in the page, for the `open_folder` reply (the count it shows; left null when it came
// before the watch), the first frame showing a loaded card picture and the end of the load
// ("Ready"), each as Date.now(); `late` tells a picture painted before the watch.
const std::string WATCH = R"(
{
  const shown = () => [...document.querySelectorAll('.card-img')].some((img) =>
    img.classList.contains('loaded') && img.complete && img.naturalWidth > 0);
  window.bench = { reply: null, painted: null, ready: null, late: shown() };
  const replied = () => S.totalImages > 0;
  if (!replied()) {
    const count = document.getElementById('statusCount');
    new MutationObserver(() => {
      if (bench.reply === null && replied()) bench.reply = Date.now();
    }).observe(count, { childList: true, characterData: true, subtree: true });
  }
  const done = window.onLoadingComplete;
  window.onLoadingComplete = () => {
    done();
    if (bench.ready === null) bench.ready = Date.now();
  };
  const look = () => {
    if (shown()) {
      bench.painted = Date.now();
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}
)";

// What one start measured, in ms from the launch of its process; `reply` is negative when it came
// before the watch, `ready` when the start was not waited for to its end.
struct StartTimes {
    double reply = 0;
    double painted = 0;
    double ready = -1;
};

// Returns the time now in ms since the epoch (the page's Date.now() clock).
double epoch_ms()
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// A folder of `count` photos (links of one small real JPEG), with a data folder holding what
// Tagmend's cache build leaves (a fresh imagecache.db row for each photo and its thumbnail files
// at the build's widths, sealed and recorded in thumb_meta) and an empty one.
class BenchFolder {
public:
    explicit BenchFolder(int count)
    {
        testing_kit::PhotoSpec spec;
        spec.width = 640;
        spec.height = 480;
        const fs::path first = testing_kit::make_photo(source_.path(), "source.jpg", spec);
        std::vector<suite::MetaItem> rows;
        rows.reserve(static_cast<std::size_t>(count));
        static const char* const cities[] = {"Paris", "Lyon", "Rome", "Oslo", "Porto"};
        fs::path source = first;
        for (int idx = 0; idx < count; ++idx) {
            // A file takes at most about 65,000 links: a fresh copy every LINKS_PER_FILE photos.
            if (idx > 0 && idx % LINKS_PER_FILE == 0) {
                source = source_.path() / fmt::format("source{}.jpg", idx / LINKS_PER_FILE);
                fs::copy_file(first, source);
            }
            const fs::path photo = photos_.path() / fmt::format("IMG_{:06}.jpg", idx);
            fs::create_hard_link(source, photo);
            suite::ImageMeta meta;
            meta.w = 640;
            meta.h = 480;
            meta.aspect = 1.333;
            meta.city = cities[idx % 5];
            meta.country = "Europe";
            meta.keywords = {"sea", fmt::format("k{}", idx % 50)};
            meta.rating = idx % 6;
            meta.date = fmt::format("20{:02}:{:02}:{:02} 10:00:00", 10 + idx % 15, 1 + idx % 12, 1 + idx % 28);
            rows.emplace_back(photo.string(), std::move(meta));
        }
        const auto cache = vistaro::open_metadata_cache(cached_.path());
        cache->store_batch(rows);
        // Every link shows the same picture, so each width's thumbnail is made once.
        const auto folder = suite::thumbnail_folder(cached_.path());
        if (!folder)
            throw std::runtime_error{"no thumbnail folder"};
        std::vector<suite::ThumbEntry> entries;
        for (const int width : tagmend::THUMB_WIDTHS) {
            const auto made = suite::generate_thumbnail(first.string(), width);
            if (!made)
                throw std::runtime_error{"the photo cannot be made a thumbnail"};
            for (const suite::MetaItem& row : rows) {
                const fs::path file = *folder / suite::thumb_cache_key(row.first, width);
                if (!suite::write_thumbnail_file(file, made->jpeg))
                    throw std::runtime_error{"a thumbnail file cannot be written"};
                entries.push_back({row.first, width, file.string()});
            }
        }
        cache->store_thumb_paths(entries);
    }

    [[nodiscard]] const fs::path& photos() const { return photos_.path(); }
    [[nodiscard]] const fs::path& cached_data() const { return cached_.path(); }

private:
    testing_kit::TempFolder source_;
    testing_kit::TempFolder photos_;
    testing_kit::TempFolder cached_;
};

// The body of one start, in the process launched for it at `launch` (epoch ms): starts the
// program on `photos` with the data folder `data` as `vistaro --folder` does and prints the times
// on one line ("reply painted ready"); with `until_ready` it also waits for the end of the load.
// Ends the process.
[[noreturn]] void start_here(const fs::path& photos, const fs::path& data, double launch, bool until_ready)
{
    webview::App app;
    auto program = std::make_unique<vistaro::VistaroProgram>(
        app, vistaro::CommandLine{photos.string(), false, false}, data, webview::testing::quiet);
    program->start_deferred_init();
    const webview::WindowId window = program->main_window();
    if (!webview::testing::wait_for_page(app, window, "window.S && S.galleryEl !== null && !!document.getElementById('statusCount')",
                                         LONG_WAIT))
        throw std::runtime_error{"the page did not start"};
    app.evaluate(window, WATCH);
    const std::string until = until_ready ? "window.bench && bench.painted !== null && bench.ready !== null"
                                          : "window.bench && bench.painted !== null";
    if (!webview::testing::wait_for_page(app, window, until, LONG_WAIT))
        throw std::runtime_error{"no picture painted or no end of the load"};
    const json watch = webview::testing::eval_json(app, window, "bench");
    if (watch["late"].get<bool>())
        throw std::runtime_error{"a picture was painted before the watch"};
    const double reply = watch["reply"].is_number() ? watch["reply"].get<double>() - launch : -1.0;
    const double ready = until_ready ? watch["ready"].get<double>() - launch : -1.0;
    fmt::print("{:.0f} {:.0f} {:.0f}\n", reply, watch["painted"].get<double>() - launch, ready);
    std::fflush(stdout);
    // Ends as the program ends when its window closes: what still runs (the maintenance pass after
    // a load) ends with the process instead of being waited for.
    program->end();
    (void)program.release();
    suite::end_process(0);
}

// Launches this program again to start the browser on `photos` with `data` and returns the times
// it measured from the launch; throws when the start failed. Each start begins on a settled
// machine, as a user's launch does: what the start before wrote is on disk and its processes
// have ended. Without that, a start paid for the end of the one before it, most of all after an
// uncached start, which ends in the middle of its load (40 to 70 ms at 100,000 photos), and the
// cached starts, which always come after an uncached one, paid for it every time.
StartTimes launch_on(const fs::path& photos, const fs::path& data, bool until_ready)
{
    ::sync();
    std::this_thread::sleep_for(SETTLE);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const double launch = epoch_ms();
    const platform::ProcessResult run = platform::run_process(
        {self.string(), CHILD_MODE, photos.string(), data.string(), fmt::format("{:.0f}", launch),
         until_ready ? "ready" : "painted"},
        LONG_WAIT);
    if (!run.started || run.exit_code != 0)
        throw std::runtime_error{"a start failed: " + (run.error.empty() ? run.err : run.error)};
    StartTimes times;
    std::istringstream line{run.out};
    if (!(line >> times.reply >> times.painted >> times.ready))
        throw std::runtime_error{"a start told no times: " + run.out};
    return times;
}

// Returns the median of each time of `starts` (an odd number of them), each taken apart.
StartTimes median(std::vector<StartTimes> starts)
{
    const auto middle = [&starts](double StartTimes::*time) {
        std::vector<double> values;
        for (const StartTimes& start : starts)
            values.push_back(start.*time);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return StartTimes{middle(&StartTimes::reply), middle(&StartTimes::painted), middle(&StartTimes::ready)};
}

// The starts of one folder size: their medians and each start's times, in their order.
struct Row {
    int count = 0;
    StartTimes cached;
    StartTimes uncached;
    std::vector<StartTimes> cached_starts;
    std::vector<StartTimes> uncached_starts;
};

// Returns the starts' times to the reply and to the first picture as "R1/P1 R2/P2 ...", in ms.
std::string listed(const std::vector<StartTimes>& starts)
{
    std::string text;
    for (const StartTimes& start : starts)
        text += fmt::format("{}{:.0f}/{:.0f}", text.empty() ? "" : " ", start.reply, start.painted);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // A start does what the program does on its own, image library included.
        if (argc == 6 && std::string{argv[1]} == CHILD_MODE) {
            start_here(argv[2], argv[3], std::stod(argv[4]), std::string{argv[5]} == "ready");
        }
        testing_kit::start_vips();
        std::vector<Row> rows;
        for (const int count : {1000, 100000}) {
            const BenchFolder folder{count};
            Row row;
            row.count = count;
            // The two kinds of start take turns, uncached first, so the photos' files are as warm
            // for both; a fresh data folder each time without a cache, since an uncached load
            // fills the cache it is given. Each figure is the median of STARTS starts.
            std::vector<StartTimes> cached;
            std::vector<StartTimes> uncached;
            for (int start = 0; start < STARTS; ++start) {
                {
                    const testing_kit::TempFolder empty;
                    uncached.push_back(launch_on(folder.photos(), empty.path(), false));
                }
                cached.push_back(launch_on(folder.photos(), folder.cached_data(), true));
            }
            row.cached = median(cached);
            row.uncached = median(uncached);
            row.cached_starts = cached;
            row.uncached_starts = uncached;
            rows.push_back(row);
        }
        const auto ms = [](double value) { return value < 0 ? std::string{"-"} : fmt::format("{:.0f}", value); };
        fmt::print("{:>10} {:>9} {:>10} {:>18} {:>10}\n", "photos", "cache", "reply ms", "first picture ms", "Ready ms");
        for (const Row& row : rows) {
            fmt::print("{:>10} {:>9} {:>10} {:>18.0f} {:>10}\n", row.count, "full", ms(row.cached.reply),
                       row.cached.painted, ms(row.cached.ready));
            fmt::print("{:>10} {:>9} {:>10} {:>18.0f} {:>10}\n", row.count, "none", ms(row.uncached.reply),
                       row.uncached.painted, ms(row.uncached.ready));
        }
        bool no_slower = true;
        for (const Row& row : rows) {
            no_slower = no_slower && row.cached.painted <= row.uncached.painted;
            fmt::print("first picture at {}: cached {:.0f} ms, uncached {:.0f} ms ({:.2f}x); each start, reply/picture: "
                       "cached {}, uncached {}\n",
                       row.count, row.cached.painted, row.uncached.painted, row.cached.painted / row.uncached.painted,
                       listed(row.cached_starts), listed(row.uncached_starts));
        }
        const double large = rows.back().cached.painted;
        const bool met = large <= FIRST_PICTURE_AIM_MS && no_slower;
        fmt::print("first picture from launch at 100,000 cached: {:.0f} ms (aim <= {:.0f} ms), cached no slower than "
                   "uncached at every size: {} {}\n",
                   large, FIRST_PICTURE_AIM_MS, no_slower ? "yes" : "no", bench::verdict(met));
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "bench_vistaro_first_paint: {}\n", error.what());
        return 1;
    }
}
