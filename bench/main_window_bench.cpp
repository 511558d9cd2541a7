// The Tk thread's cost of a 100,000-photo run in Ortelo's main window: 100,000 log lines posted
// from a worker and 5,000 filmstrip thumbnails (one per 20 photos), each measured per thousand
// and side by side with the bare Tk form (one text insert per line; one photo image and one canvas
// item per picture). Prints each cost, the ratio to the bare form and the last thousand against
// the first, each against its aim, and, last, how many aims were met. Needs a display (run it
// under xvfb-run).

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <vips/vips8>

#include "bench/verdict.hpp"
#include "ortelo/core/startup.hpp"
#include "ortelo/location/overpass_pool.hpp"
#include "ortelo/ui/filmstrip_picture.hpp"
#include "ortelo/ui/ortelo_app.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "tk/interp.hpp"
#include "tk/photo_image.hpp"
#include "tk/testing/scripted_dialogs.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LINES = 100'000;
constexpr int THUMBNAILS = 5'000;
constexpr int BATCH = 1'000;
constexpr int DISTINCT_PICTURES = 8;

// Seconds that `work` takes.
double seconds_of(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times of each batch of one form.
struct Batches {
    std::vector<double> seconds;

    [[nodiscard]] double total() const
    {
        double sum = 0;
        for (double s : seconds) {
            sum += s;
        }
        return sum;
    }
    // The last batch against the first.
    [[nodiscard]] double growth() const { return seconds.back() / seconds.front(); }
};

constexpr double BARE_AIM = 3.0;    // the window's cost / the bare form's, at most
constexpr double GROWTH_AIM = 1.5;  // the window's last thousand / its first thousand, at most

// Prints one measured pair against its two aims; returns how many of them were met.
int report(const char* what, int items, const Batches& window, const Batches& bare)
{
    const double ratio = window.total() / bare.total();
    const bool ratio_met = ratio <= BARE_AIM;
    const bool growth_met = window.growth() <= GROWTH_AIM;
    fmt::print("{}: window {:.3f} s ({:.1f} us each), bare {:.3f} s ({:.1f} us each): {:.2f} times the bare form "
               "(aim: at most {:.0f}) {}; last thousand / first thousand: window {:.2f}, bare {:.2f} (aim: window at "
               "most {:.1f}) {}\n",
               what, window.total(), window.total() / items * 1e6, bare.total(), bare.total() / items * 1e6, ratio,
               BARE_AIM, bench::verdict(ratio_met), window.growth(), bare.growth(), GROWTH_AIM,
               bench::verdict(growth_met));
    return int{ratio_met} + int{growth_met};
}

// Returns photo-like 300 x 200 sRGB pictures as the pipeline hands them over, decoded in memory.
std::vector<vips::VImage> pictures()
{
    std::vector<vips::VImage> out;
    for (int i = 0; i < DISTINCT_PICTURES; ++i) {
        const auto noise = [i] {
            return vips::VImage::gaussnoise(300, 200, vips::VImage::option()->set("sigma", 40.0)->set("mean", 90.0 + 10 * i));
        };
        vips::VImage picture = noise()
                                   .bandjoin({noise(), noise()})
                                   .cast(VIPS_FORMAT_UCHAR)
                                   .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                   .copy_memory();
        out.push_back(picture);
    }
    return out;
}

} // namespace

int main()
{
    const testing_kit::TempDataFolder data;
    (void)ortelo::start_up();
    testing_kit::start_vips();
    vips_cache_set_max(0);  // every resize is done afresh, as for distinct photos
    tk::Interp interp;
    tk::testing::ScriptedDialogs dialogs;
    ortelo::OverpassEndpoints endpoints;
    endpoints.global = {"http://127.0.0.1:9/api/interpreter"};
    ortelo::OverpassPool pool(endpoints);
    ortelo::ui::OrteloAppServices services;
    services.dialogs = &dialogs;
    services.pool = &pool;
    services.find_exiftool = [] { return true; };
    services.nominatim_state = [] { return std::optional<bool>{}; };
    ortelo::ui::OrteloApp app(interp, std::move(services));
    interp.update();

    // A bare text widget of the same size, font and colours in a window of its own.
    interp.call({"toplevel", ".bare"});
    interp.call({"wm", "geometry", ".bare", "780x620"});
    interp.call({"text", ".bare.text", "-wrap", "word", "-font", interp.call({app.log_text, "cget", "-font"})});
    interp.call({"pack", ".bare.text", "-fill", "both", "-expand", 1});
    interp.call({".bare.text", "tag", "configure", "info", "-foreground", "#6b7080"});
    interp.call({"canvas", ".bare.canvas", "-height", 200, "-background", "#1a1a2e"});
    interp.call({"pack", ".bare.canvas", "-fill", "x"});
    interp.update();

    const auto line = [](int i) { return fmt::format("  [{}/{}] IMG_{:05d}.jpg: Turku, Southwest Finland, Finland", i, LINES, i); };
    Batches window_lines;
    Batches bare_lines;
    for (int first = 0; first < LINES; first += BATCH) {
        std::thread worker([&] {
            for (int i = first; i < first + BATCH; ++i) {
                app._log("info", line(i));
            }
        });
        worker.join();
        window_lines.seconds.push_back(seconds_of([&] { interp.update(); }));
        bare_lines.seconds.push_back(seconds_of([&] {
            for (int i = first; i < first + BATCH; ++i) {
                interp.call({".bare.text", "insert", "end", line(i) + "\n", "info"});
            }
            interp.update();
        }));
    }
    int met = report("100,000 log lines", LINES, window_lines, bare_lines);

    const auto decoded = pictures();
    std::vector<ortelo::ui::FilmstripPixels> raw;
    for (const auto& picture : decoded) {
        raw.push_back(ortelo::ui::filmstrip_pixels(picture, picture.width(), picture.height()));
    }
    app._on_phase("gps_read");
    interp.update();
    Batches window_strip;
    Batches bare_strip;
    std::deque<std::pair<tk::PhotoImage, std::string>> bare_items;
    for (int first = 0; first < THUMBNAILS; first += BATCH) {
        std::thread worker([&] {
            for (int i = first; i < first + BATCH; ++i) {
                app._on_thumbnail("photo.jpg", decoded[static_cast<std::size_t>(i % DISTINCT_PICTURES)], i % 7 != 0);
            }
        });
        worker.join();
        window_strip.seconds.push_back(seconds_of([&] { interp.update(); }));
        bare_strip.seconds.push_back(seconds_of([&] {
            for (int i = first; i < first + BATCH; ++i) {
                tk::PhotoImage image(interp, ".bare.canvas");
                image.put(raw[static_cast<std::size_t>(i % DISTINCT_PICTURES)].view());
                const std::string item = interp.call({".bare.canvas", "create", "image", 4 + 300 * (i % 3), 100,
                                                      "-image", image.name()});
                bare_items.emplace_back(image, item);
                if (bare_items.size() > 20) {  // keep as many pictures alive as the strip does
                    interp.call({".bare.canvas", "delete", bare_items.front().second});
                    bare_items.front().first.destroy();
                    bare_items.pop_front();
                }
            }
            interp.update();
        }));
    }
    met += report("5,000 filmstrip thumbnails", THUMBNAILS, window_strip, bare_strip);
    fmt::print("Thumbnails kept on the strip after 5,000: {}\n", app._filmstrip_photos.size());
    const int height = std::stoi(interp.call({"winfo", "height", app._filmstrip_canvas})) - 8;
    const double resize = seconds_of([&] {
        for (int i = 0; i < BATCH; ++i) {
            const auto& picture = decoded[static_cast<std::size_t>(i % DISTINCT_PICTURES)];
            (void)ortelo::ui::filmstrip_pixels(picture, picture.width() * height / picture.height(), height);
        }
    });
    fmt::print("Of which the Lanczos resize and conversion alone: {:.1f} us each\n", resize / BATCH * 1e6);
    app._on_phase("processing");
    interp.update();
    fmt::print("bench_main_window: {} of 4 aims met (the window at most {:.0f} times the bare form, its last thousand "
               "at most {:.1f} times its first) {}\n",
               met, BARE_AIM, GROWTH_AIM, bench::verdict(met == 4));
    return 0;
}
