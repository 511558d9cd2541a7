// The photo browser started as `vistaro --folder FOLDER` (the whole program in this process, its
// window on the display, e.g. under xvfb-run) on a cached folder of 1,000 and of 100,000 small
// real JPEGs: the time from the start to the `open_folder` reply, to the first painted picture and
// to "Ready", and the first painted picture after the reply at 100,000 against its aim (1 s).
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/app/program.hpp"
#include "vistaro/store/metadata_cache.hpp"
#include "webview/tests/web_test_kit.hpp"

#include <fmt/core.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::chrono::minutes LONG_WAIT{10};
constexpr double REPLY_TO_PICTURE_AIM_MS = 1000;
constexpr int LINKS_PER_FILE = 50000;

// Watches, in the page, for the `open_folder` reply (the count it shows), the first frame showing a
// loaded card picture and the end of the load ("Ready"), each as Date.now().
const std::string WATCH = R"(
window.bench = { reply: null, painted: null, ready: null, late: S.totalImages > 0 };
{
  const count = document.getElementById('statusCount');
  new MutationObserver(() => {
    if (bench.reply === null && S.totalImages > 0) bench.reply = Date.now();
  }).observe(count, { childList: true, characterData: true, subtree: true });
  const done = window.onLoadingComplete;
  window.onLoadingComplete = () => {
    done();
    if (bench.ready === null) bench.ready = Date.now();
  };
  const look = () => {
    if (bench.reply !== null &&
        [...document.querySelectorAll('.card-img')].some((img) => img.classList.contains('loaded') &&
          img.complete && img.naturalWidth > 0)) {
      bench.painted = Date.now();
      return;
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}
)";

// What one start measured, in ms from the start.
struct StartTimes {
    double reply = 0;
    double painted = 0;
    double ready = 0;
};

// Returns the time now in ms since the epoch (the page's Date.now() clock).
double epoch_ms()
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// A folder of `count` photos (links of one small real JPEG) with a fresh imagecache.db row for each.
class CachedFolder {
public:
    explicit CachedFolder(int count)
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
        vistaro::open_metadata_cache(data_.path())->store_batch(rows);
    }

    [[nodiscard]] const fs::path& photos() const { return photos_.path(); }
    [[nodiscard]] const fs::path& data() const { return data_.path(); }

private:
    testing_kit::TempFolder source_;
    testing_kit::TempFolder photos_;
    testing_kit::TempFolder data_;
};

// Starts the program on `folder` as `vistaro --folder` does and returns its times; throws when a
// step does not come.
StartTimes start_on(const CachedFolder& folder)
{
    webview::App app;
    const double start = epoch_ms();
    auto program = std::make_unique<vistaro::VistaroProgram>(
        app, vistaro::CommandLine{folder.photos().string(), false, false}, folder.data(), webview::testing::quiet);
    program->start_deferred_init();
    const webview::WindowId window = program->main_window();
    if (!webview::testing::wait_for_page(app, window, "window.S && S.galleryEl !== null && !!document.getElementById('statusCount')",
                                         LONG_WAIT))
        throw std::runtime_error{"the page did not start"};
    app.evaluate(window, WATCH);
    if (!webview::testing::wait_for_page(app, window, "window.bench && bench.painted !== null && bench.ready !== null",
                                         LONG_WAIT))
        throw std::runtime_error{"no picture painted or no end of the load"};
    const json watch = webview::testing::eval_json(app, window, "bench");
    if (watch["late"].get<bool>())
        throw std::runtime_error{"the folder reply came before the watch"};
    StartTimes times;
    times.reply = watch["reply"].get<double>() - start;
    times.painted = watch["painted"].get<double>() - start;
    times.ready = watch["ready"].get<double>() - start;
    webview::testing::wait_for_calls(app);
    program.reset();
    return times;
}

} // namespace

int main()
{
    try {
        testing_kit::start_vips();
        std::vector<std::pair<int, StartTimes>> rows;
        for (const int count : {1000, 100000}) {
            const CachedFolder folder{count};
            rows.emplace_back(count, start_on(folder));
        }
        fmt::print("{:>10} {:>10} {:>18} {:>10} {:>24}\n", "records", "reply ms", "first picture ms", "Ready ms",
                   "reply to first picture ms");
        for (const auto& [count, t] : rows) {
            fmt::print("{:>10} {:>10.0f} {:>18.0f} {:>10.0f} {:>24.0f}\n", count, t.reply, t.painted, t.ready,
                       t.painted - t.reply);
        }
        const StartTimes& large = rows.back().second;
        const double after_reply = large.painted - large.reply;
        fmt::print("first picture after the reply at 100,000: {:.0f} ms (aim <= {:.0f} ms, {:.2f}x of it) {}\n",
                   after_reply, REPLY_TO_PICTURE_AIM_MS, after_reply / REPLY_TO_PICTURE_AIM_MS,
                   after_reply <= REPLY_TO_PICTURE_AIM_MS ? "ok" : "MISSED");
        fmt::print("first picture before Ready at 100,000: {}\n", large.painted < large.ready ? "yes" : "no");
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "bench_vistaro_first_paint: {}\n", error.what());
        return 1;
    }
}
