// The POI chooser's preview: opening a 24-megapixel JPEG and fitting it to a 880 x 500 pane,
// once with shrink-on-load to a 1920 x 1080 screen (what the dialog does) and once with a full
// decode followed by the same Lanczos fit. Reports the time of each, their ratio (aim: at least
// 5), and the memory each holds at its peak: the decoded image plus the resampler's buffer.
#include "ortelo/ui/filmstrip_picture.hpp"
#include "ortelo/ui/poi_preview_geometry.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "bench/verdict.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int PHOTO_W = 6000;
constexpr int PHOTO_H = 4000;
constexpr int SCREEN_W = 1920;
constexpr int SCREEN_H = 1080;
constexpr int PANE_W = 880;
constexpr int PANE_H = 500;

// The photo, made once: smooth noise, as a camera file compresses.
const std::string& photo()
{
    static testing_kit::TempFolder folder;
    static const std::string path = [] {
        testing_kit::start_vips();
        const fs::path file = folder.path() / "24mp.jpg";
        const auto picture = vips::VImage::gaussnoise(PHOTO_W / 8, PHOTO_H / 8)
                      .bandjoin(vips::VImage::gaussnoise(PHOTO_W / 8, PHOTO_H / 8))
                      .bandjoin(vips::VImage::gaussnoise(PHOTO_W / 8, PHOTO_H / 8))
                      .resize(8.0)
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        picture.jpegsave(file.c_str(), vips::VImage::option()->set("Q", 90));
        return file.string();
    }();
    return path;
}

// Fits `image` to the pane and returns the bytes held at the peak: the image and the float rows
// of the separable resampler.
std::int64_t fit(const vips::VImage& image)
{
    const auto [w, h] = ortelo::ui::fit_within(image.width(), image.height(), PANE_W - 4, PANE_H - 4);
    const auto pixels = ortelo::ui::filmstrip_pixels(image, w, h);
    benchmark::DoNotOptimize(pixels.bytes.data());
    const std::int64_t held = std::int64_t{image.width()} * image.height() * image.bands();
    const std::int64_t rows = std::int64_t{image.height()} * w * image.bands() * 4;
    return held + rows;
}

// Time per iteration of each benchmark, by function name.
std::map<std::string, double>& seconds()
{
    static std::map<std::string, double> measured;
    return measured;
}

void BM_ShrinkOnLoadAndFit(benchmark::State& state)
{
    const std::string& file = photo();
    std::int64_t peak = 0;
    for (auto _ : state) {
        const auto image = suite::shrink_photo(file, SCREEN_W, {.height = SCREEN_H});
        peak = fit(image);
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

void BM_FullDecodeAndFit(benchmark::State& state)
{
    const std::string& file = photo();
    std::int64_t peak = 0;
    for (auto _ : state) {
        const auto image = vips::VImage::new_from_file(file.c_str()).copy_memory();
        peak = fit(image);
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

BENCHMARK(BM_ShrinkOnLoadAndFit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FullDecodeAndFit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            seconds()[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double shrink = seconds()["BM_ShrinkOnLoadAndFit"];
    const double full = seconds()["BM_FullDecodeAndFit"];
    const double ratio = shrink > 0 ? full / shrink : 0.0;
    fmt::print("full decode / shrink-on-load: {:.1f}x (aim: at least 5x) {}\n", ratio, bench::verdict(ratio >= 5));
    benchmark::Shutdown();
    return 0;
}
