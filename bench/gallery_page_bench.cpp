// The photo browser's real main page in WebKitGTK (needs an X display, e.g. xvfb-run) at 1,000 and
// at 100,000 records, side by side: a host that answers `open_folder` and pushes synthetic records
// in batches of 500 as the real host does (call arguments parsed once, as few pushes waiting in the
// page's queue), and a loopback stub that answers one small JPEG for every thumbnail address.
// Measures the time from the `open_folder` reply to the first painted picture, the longest frame of
// a scripted scroll through the whole gallery, the page cache's peak against its bound, and the web
// process's resident memory after the pushes, right after the scroll and 15 s after it, per record
// above the 1,000-record page; prints the ratios against their aims and, last, how many were met.
// The benchmark forces no collection of its own: like the host, it answers the page's notice that
// it is idle after the scroll (`page_idle`) by asking the web process to collect
// (webview::App::collect_garbage).
#include "vistaro/page/tests/page_fixture.hpp"

#include "bench/verdict.hpp"

#include "vistaro/host/vistaro_api.hpp"

#include "testing/fake_http_service.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The page cache's bound (kept alike with thumb_cache.js).
constexpr double CACHE_MAX_BYTES = 128.0 * 1024 * 1024;
constexpr int CACHE_MAX_ENTRIES = 8000;
constexpr int BATCH = 500;
constexpr std::chrono::minutes LONG_WAIT{10};
constexpr std::chrono::seconds AFTER_SCROLL{15};  // when the web process is read for its aim

// What one run measured.
struct RunResult {
    double first_paint_ms = 0;
    double longest_frame_ms = 0;
    int scroll_frames = 0;
    double peak_bytes = 0;
    int peak_entries = 0;
    double rss_kib = 0;          // AFTER_SCROLL after the scroll
    double pushed_rss_kib = 0;   // after every batch was taken, before the scroll
    double scrolled_rss_kib = 0;  // right after the scroll, garbage included
    double fetches = 0;           // thumbnail fetches the page started
    int idle_notices = 0;         // the page's notices that it is idle, until AFTER_SCROLL
    double batches_done_ms = 0;  // from the reply until the last batch was taken
    double batch_ms = 0;         // spent in taking the batches
};

// Returns the VmRSS (KiB) of the largest WebKitWebProcess among this process's descendants, 0 when
// none is found.
double web_process_rss_kib()
{
    // Parent of every process, from /proc/PID/stat (the field after the parenthesised name).
    std::vector<std::pair<pid_t, pid_t>> parents;
    std::vector<std::pair<pid_t, std::string>> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat{entry.path() / "stat"};
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest{line.substr(close + 2)};
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t pid = std::atoi(name.c_str());
        parents.emplace_back(pid, parent);
        names.emplace_back(pid, line.substr(open + 1, close - open - 1));
    }
    const auto descends = [&](pid_t pid) {
        for (int depth = 0; depth < 16 && pid > 1; ++depth) {
            pid_t next = 0;
            for (const auto& [child, parent] : parents) {
                if (child == pid)
                    next = parent;
            }
            if (next == getpid())
                return true;
            pid = next;
        }
        return false;
    };
    double largest = 0;
    for (const auto& [pid, comm] : names) {
        if (!comm.starts_with("WebKitWebProces") || !descends(pid))
            continue;
        std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmRSS:"))
                largest = std::max(largest, std::atof(line.c_str() + 6));
        }
    }
    return largest;
}

// Watches, in the page, for the `open_folder` reply (the status count it sets), then for the first
// frame that shows a loaded card picture; and records the cache's peak after every store.
const std::string WATCH = R"(
window.bench = { reply: null, painted: null, peakBytes: 0, peakEntries: 0, batchesDone: null, batchMs: 0, fetches: 0 };
{
  const fetch = window.fetch;
  window.fetch = (...args) => {
    bench.fetches += 1;
    return fetch(...args);
  };
  const take = window.onMetadataBatch;
  window.onMetadataBatch = (records, percentage) => {
    const start = performance.now();
    take(records, percentage);
    const end = performance.now();
    bench.batchMs += end - start;
    bench.batchesDone = end;
  };
  const cache = S.thumbCache;
  const set = cache.set.bind(cache);
  cache.set = (idx, entry) => {
    const out = set(idx, entry);
    bench.peakBytes = Math.max(bench.peakBytes, cache.bytes);
    bench.peakEntries = Math.max(bench.peakEntries, cache.size);
    return out;
  };
  const count = document.getElementById('statusCount');
  new MutationObserver(() => {
    if (bench.reply === null && S.totalImages > 0) bench.reply = performance.now();
  }).observe(count, { childList: true, characterData: true, subtree: true });
  const look = () => {
    if (bench.reply !== null &&
        [...document.querySelectorAll('.card-img')].some((img) => img.src.startsWith('blob:') && img.complete &&
                                                                  img.naturalWidth > 0)) {
      bench.painted = performance.now();
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}
)";

// Scrolls the gallery from top to bottom, one step a frame (a viewport, or more so that the walk
// takes at most 1,500 frames), and records the longest time between two frames.
const std::string SCROLL = R"(
window.benchScroll = null;
(async () => {
  const g = S.galleryEl;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  await frame();
  const end = Math.max(0, g.scrollHeight - g.clientHeight);
  const step = Math.max(g.clientHeight, Math.ceil(end / 1500));
  let last = await frame();
  let longest = 0;
  let frames = 0;
  for (let top = step; ; top += step) {
    g.scrollTop = Math.min(top, end);
    const now = await frame();
    longest = Math.max(longest, now - last);
    last = now;
    ++frames;
    if (top >= end) break;
  }
  for (let i = 0; i < 30; ++i) await frame();
  window.benchScroll = { longest, frames };
})();
)";

// Returns synthetic records `from` .. `to` - 1 as the host pushes them.
ordered_json records(int from, int to)
{
    static const char* const cities[] = {"Paris", "Lyon", "Rome", "Oslo", "Porto"};
    ordered_json out = ordered_json::array();
    for (int idx = from; idx < to; ++idx) {
        out.push_back({{"idx", idx},
                       {"name", fmt::format("IMG_{:06}.jpg", idx)},
                       {"aspect", idx % 3 == 0 ? 0.75 : 1.5},
                       {"date", fmt::format("20{:02}:{:02}:{:02} 10:00:00", 10 + idx % 15, 1 + idx % 12, 1 + idx % 28)},
                       {"rating", idx % 6},
                       {"city", cities[idx % 5]},
                       {"country", "Europe"},
                       {"keywords", ordered_json::array({"sea", fmt::format("k{}", idx % 50)})}});
    }
    return out;
}

// One page, one stub and one fake host for a folder of `count` records.
class GalleryPageRun : public vistaro::testing::PageTest {
public:
    explicit GalleryPageRun(int count)
        : count_(count)
    {
        // The page's policy lets it fetch the stub's pictures.
        stub_origin = stub_.base_url();
    }

    // Runs the whole measurement; throws when a step does not finish.
    RunResult run()
    {
        SetUp();
        if (!app)
            throw std::runtime_error{"no display (run under xvfb-run)"};
        testing_kit::PhotoSpec spec;
        spec.width = 160;
        spec.height = 120;
        const auto picture = std::make_shared<std::string>(
            testing_kit::read_file(testing_kit::make_photo(photos_.path(), "thumb.jpg", spec)));
        for (int idx = 0; idx < count_; ++idx) {
            stub_.on("GET", "/tok/1/thumb/" + std::to_string(idx), [picture](const testing_kit::FakeRequest&) {
                testing_kit::FakeResponse reply;
                reply.content_type = "image/jpeg";
                reply.body = *picture;
                reply.headers = {{"Access-Control-Allow-Origin", "*"}};
                return reply;
            });
        }
        webview::App* const page_app = &*app;
        webview::WindowId* const page_window = &window;
        const std::string base = stub_.base_url() + "/tok/1";
        const int count = count_;
        host->offer("open_folder", [page_app, page_window, base, count, this](const json&) {
            page_app->evaluate(*page_window, "S.thumbCache.clear(); S.thumbPending.clear(); S.thumbFailed.clear();");
            return ordered_json{{"count", count}, {"port", stub_.port()}, {"base", base}};
        });
        host->offer_value("get_startup_args", ordered_json{{"folder", ""}, {"subfolders", false}});
        // As the host answers it.
        host->offer("page_idle", [page_app](const json&) {
            page_app->collect_garbage();
            return ordered_json{};
        });
        open_page();
        if (!wait_for("window.S && S.thumbCache && document.getElementById('statusCount') !== null"))
            throw std::runtime_error{"the page did not start"};
        push(WATCH);
        push("openFolder('/photos')");
        if (!wait_for("S.totalImages === " + std::to_string(count_)))
            throw std::runtime_error{"no open_folder reply"};
        // As the host pushes them: the records as call arguments the page parses once, no more
        // pushes waiting in the page's queue than the host lets wait.
        auto taken = std::make_shared<std::atomic<int>>(0);
        const int waiting = static_cast<int>(vistaro::PUSHES_IN_PAGE);
        for (int from = 0, sent = 0; from < count_; from += BATCH, ++sent) {
            const int to = std::min(count_, from + BATCH);
            if (!webview::testing::pump_until([&] { return taken->load() >= sent - waiting + 1; }, LONG_WAIT))
                throw std::runtime_error{"a batch was not taken"};
            app->call(window, "onMetadataBatch", {records(from, to), 100 * to / count_},
                      [taken](webview::EvalResult) { taken->fetch_add(1); });
        }
        push("onLoadingComplete();");
        if (!webview::testing::wait_for_page(*app, window, "bench.painted !== null", LONG_WAIT))
            throw std::runtime_error{"no picture painted"};
        settle();
        const double pushed_rss_kib = web_process_rss_kib();
        push(SCROLL);
        if (!webview::testing::wait_for_page(*app, window, "window.benchScroll !== null", LONG_WAIT))
            throw std::runtime_error{"the scroll did not finish"};
        const double scrolled_rss_kib = web_process_rss_kib();
        // The page, idle once the view rests, has the host ask for its garbage to be collected
        // (again while its walk ahead of the view goes on); read as the user leaves it.
        const auto scrolled_at = std::chrono::steady_clock::now();
        webview::testing::pump_until([&] { return std::chrono::steady_clock::now() >= scrolled_at + AFTER_SCROLL; },
                                     AFTER_SCROLL * 2);
        const double held_rss_kib = web_process_rss_kib();
        const int idle_notices = host->count("page_idle");
        const json scroll = eval("benchScroll");
        const json watch = eval("bench");
        RunResult result;
        result.first_paint_ms = watch["painted"].get<double>() - watch["reply"].get<double>();
        result.longest_frame_ms = scroll["longest"].get<double>();
        result.scroll_frames = scroll["frames"].get<int>();
        result.peak_bytes = watch["peakBytes"].get<double>();
        result.peak_entries = watch["peakEntries"].get<int>();
        result.rss_kib = held_rss_kib;
        result.scrolled_rss_kib = scrolled_rss_kib;
        result.fetches = watch["fetches"].get<double>();
        result.idle_notices = idle_notices;
        result.pushed_rss_kib = pushed_rss_kib;
        result.batches_done_ms = watch["batchesDone"].get<double>() - watch["reply"].get<double>();
        result.batch_ms = watch["batchMs"].get<double>();
        TearDown();
        return result;
    }

    void TestBody() override {}

private:
    int count_;
    testing_kit::TempFolder photos_;
    testing_kit::FakeHttpService stub_;
};

// Returns the measurements of one folder of `count` records.
RunResult measure(int count)
{
    GalleryPageRun run{count};
    return run.run();
}

} // namespace

int main()
{
    try {
        const RunResult small = measure(1000);
        const RunResult large = measure(100000);
        fmt::print("{:>10} {:>14} {:>16} {:>8} {:>14} {:>12} {:>12} {:>16} {:>12}\n", "records", "first paint ms",
                   "longest frame ms", "frames", "cache peak MiB", "peak entries", "web RSS MiB", "batches taken ms",
                   "in batches ms");
        for (const auto& [count, r] : {std::pair{1000, small}, std::pair{100000, large}}) {
            fmt::print("{:>10} {:>14.1f} {:>16.1f} {:>8} {:>14.2f} {:>12} {:>12.1f} {:>16.1f} {:>12.1f}\n", count,
                       r.first_paint_ms, r.longest_frame_ms, r.scroll_frames, r.peak_bytes / 1048576.0, r.peak_entries,
                       r.rss_kib / 1024.0, r.batches_done_ms, r.batch_ms);
        }
        const double paint_ratio = large.first_paint_ms / std::max(small.first_paint_ms, 0.001);
        const double frame_ratio = large.longest_frame_ms / std::max(small.longest_frame_ms, 0.001);
        const bool cache_held = large.peak_bytes <= CACHE_MAX_BYTES && large.peak_entries <= CACHE_MAX_ENTRIES &&
                                small.peak_bytes <= CACHE_MAX_BYTES && small.peak_entries <= CACHE_MAX_ENTRIES;
        // Web process memory per record above the 1,000-record page.
        const double extra_records = 100000 - 1000;
        const double per_record = (large.rss_kib - small.rss_kib) * 1024.0 / extra_records;
        const double pushed_per_record = (large.pushed_rss_kib - small.pushed_rss_kib) * 1024.0 / extra_records;
        const bool paint_met = paint_ratio <= 3;
        const bool frame_met = frame_ratio <= 2;
        const bool memory_met = per_record <= 1024.0;
        fmt::print("first paint 100,000/1,000: {:.2f}x (aim <= 3x) {}\n", paint_ratio, bench::verdict(paint_met));
        fmt::print("longest frame 100,000/1,000: {:.2f}x (aim <= 2x) {}\n", frame_ratio, bench::verdict(frame_met));
        fmt::print("cache peak: {:.2f} of {:.0f} MiB, {} of {} entries (aim: never over) {}\n",
                   std::max(small.peak_bytes, large.peak_bytes) / 1048576.0, CACHE_MAX_BYTES / 1048576.0,
                   std::max(small.peak_entries, large.peak_entries), CACHE_MAX_ENTRIES, bench::verdict(cache_held));
        fmt::print("web process after the pushes, 100,000 - 1,000: {:+.1f} MiB, {:.0f} bytes a record\n",
                   (large.pushed_rss_kib - small.pushed_rss_kib) / 1024.0, pushed_per_record);
        const double scrolled_per_record = (large.scrolled_rss_kib - small.scrolled_rss_kib) * 1024.0 / extra_records;
        fmt::print("web process right after the scroll ({:.0f} and {:.0f} fetches), 100,000 - 1,000: {:+.1f} MiB, {:.0f} "
                   "bytes a record\n",
                   small.fetches, large.fetches, (large.scrolled_rss_kib - small.scrolled_rss_kib) / 1024.0,
                   scrolled_per_record);
        fmt::print("web process {} s after the scroll ({} and {} idle notices), 100,000 - 1,000: {:+.1f} MiB, {:.0f} bytes "
                   "a record (aim <= 1024, {:.2f}x of it) {}\n",
                   AFTER_SCROLL.count(), small.idle_notices, large.idle_notices, (large.rss_kib - small.rss_kib) / 1024.0,
                   per_record, per_record / 1024.0, bench::verdict(memory_met));
        const int met = int{paint_met} + int{frame_met} + int{cache_held} + int{memory_met};
        fmt::print("bench_gallery_page: {} of 4 aims met; all aims: {}\n", met, bench::verdict(met == 4));
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "bench_gallery_page: {}\n", error.what());
        return 1;
    }
}
