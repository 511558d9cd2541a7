// The wholeness check of a thumbnail file as the browser's server and the cache build take one
// from disk (suite::is_whole_jpeg_file: read, then every coded block decoded): thumbnails of
// 300, 600 and 1200 px of a camera-like 4000x3000 photo, each checked 400 times on one thread
// beside the time to make it anew from the photo, and the 600 px one checked on every core at
// once; the files are written as another program would, without a seal, so each check decodes.
// Also prints, not judged, the 600 px one as the suite's writer leaves it, sealed, checked by its
// seal. Prints the time per file against its aim: a check costs at most a tenth of making the
// thumbnail again.
#include "bench/camera_photos.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"
#include "bench/verdict.hpp"

#include <fmt/format.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int CHECKS = 400;                // per width, on one thread
constexpr int MAKES = 10;                  // thumbnails made anew per width, for the comparison
constexpr double AIM_SHARE = 0.1;          // a check's time / the time to make the thumbnail, at most
constexpr int WIDTHS[] = {300, 600, 1200};

// Returns the milliseconds per check of `file`, checked `count` times on each of `threads`
// threads at once (per file of the whole: wall time / all checks); counts the files not whole.
double check_ms(const fs::path& file, int count, unsigned threads, std::atomic<int>& not_whole)
{
    const auto start = Clock::now();
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            for (int i = 0; i < count; ++i) {
                not_whole += suite::is_whole_jpeg_file(file) ? 0 : 1;
            }
        });
    }
    for (auto& thread : running) {
        thread.join();
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return ms / (count * static_cast<double>(threads));
}

} // namespace

int main()
{
    const testing_kit::TempFolder folder;
    const auto photo = bench::make_camera_jpegs(folder.path(), 1, false).front();
    std::atomic<int> not_whole{0};
    double worst = 0;
    fs::path middle;
    for (const int width : WIDTHS) {
        const auto start = Clock::now();
        std::optional<suite::Thumbnail> thumbnail;
        for (int i = 0; i < MAKES; ++i) {
            thumbnail = suite::generate_thumbnail(photo, width);
        }
        const double make_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / MAKES;
        if (!thumbnail) {
            fmt::print("no thumbnail of {} px\n", width);
            return 1;
        }
        const fs::path file =
            testing_kit::write_file(folder.path() / fmt::format("thumb-{}.jpg", width), thumbnail->jpeg);
        middle = width == 600 ? file : middle;
        const double ms = check_ms(file, CHECKS, 1, not_whole);
        worst = std::max(worst, ms / make_ms);
        fmt::print("{:4} px thumbnail ({} bytes): {:.3f} ms a check on one thread; made anew in {:.1f} ms ({:.3f})\n",
                   width, thumbnail->jpeg.size(), ms, make_ms, ms / make_ms);
    }
    const fs::path sealed = folder.path() / "sealed-600.jpg";
    if (!suite::write_thumbnail_file(sealed, testing_kit::read_file(middle))) {
        fmt::print("the sealed thumbnail cannot be written\n");
        return 1;
    }
    fmt::print(" 600 px thumbnail sealed by its writer: {:.3f} ms a check on one thread\n",
               check_ms(sealed, CHECKS, 1, not_whole));
    const unsigned cores = bench::cores();
    const double shared = check_ms(middle, CHECKS, cores, not_whole);
    fmt::print(" 600 px thumbnail on {} threads at once: {:.3f} ms a check ({:.0f} checks a second)\n", cores, shared,
               1000.0 / shared);
    fmt::print("files found not whole: {}\n", not_whole.load());
    const bool met = worst <= AIM_SHARE && not_whole == 0;
    fmt::print("aim: a check at most {:.2f} of the time to make its thumbnail anew, every file whole: {:.3f}, {}\n",
               AIM_SHARE, worst, bench::verdict(met));
    return met ? 0 : 1;
}
