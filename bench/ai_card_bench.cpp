// The Tk thread's cost of one AI-window card fill with its zoom-in: a 24 MP JPEG and a 12 MP HEIC
// (skipped when HEIC cannot be written here), in the form that decodes the whole photo and
// reduces it for every frame, against the window's form that decodes once, shrunk while loading
// (HEIC on a worker thread, so not timed), and reduces each frame from that. Prints the ratios and,
// last, the window's times, which have no aim to be judged by.
#include "bench/timed_runs.hpp"
#include "bench/verdict.hpp"
#include "ortelo/ui/ai_window/card_geometry.hpp"
#include "ortelo/ui/ai_window/card_picture.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <functional>
#include <string>

namespace {

using ortelo::ui::PixelSize;

// The canvas of a COMPLETED card in a window of three agents.
constexpr PixelSize CANVAS{334, 560};

// The fixture photos, made once.
struct Photos {
    testing_kit::TempFolder folder;
    std::string jpeg;
    std::string heic;  // empty when HEIC cannot be written
    Photos()
    {
        testing_kit::start_vips();
        jpeg = testing_kit::make_photo(folder.path(), "camera.jpg", {.width = 6000, .height = 4000}).string();
        if (testing_kit::heic_encoding_available()) {
            heic = testing_kit::make_photo(folder.path(), "phone.heic",
                                           {.format = testing_kit::PhotoFormat::Heic, .width = 4032, .height = 3024})
                       .string();
        }
    }
};

Photos& photos()
{
    static Photos made;
    return made;
}

// Decodes the whole photo and reduces the whole of it for each zoom frame.
void full_form(const std::string& filepath)
{
    const vips::VImage whole = vips::VImage::new_from_file(filepath.c_str()).colourspace(VIPS_INTERPRETATION_sRGB).copy_memory();
    for (int step = 0; step < ortelo::ui::ANIM_STEPS; ++step) {
        const auto box = ortelo::ui::zoom_box(ortelo::ui::drawing_area(CANVAS), ortelo::ui::zoom_in_scale(step));
        benchmark::DoNotOptimize(ortelo::ui::card_frame(whole, box));
    }
}

// The HEIF photo decoded off the Tk thread, as the window does it, before each timed fill.
ortelo::ui::CardPicture decoded_elsewhere;

// Decodes once, shrunk while loading (a HEIF photo on a worker thread: taken as decoded), and
// reduces each frame from that.
void window_form(const std::string& filepath)
{
    ortelo::ui::CardPictureCache cache(4);
    const auto picture = decoded_elsewhere ? decoded_elsewhere : cache.get(filepath, CANVAS);
    for (int step = 0; step < ortelo::ui::ANIM_STEPS; ++step) {
        const auto box = ortelo::ui::zoom_box(ortelo::ui::drawing_area(CANVAS), ortelo::ui::zoom_in_scale(step));
        benchmark::DoNotOptimize(ortelo::ui::card_frame(*picture, box));
    }
}

// Registers the two forms of a fill for the photo `which` ("jpeg" or "heic").
void register_fills(const std::string& which)
{
    const auto photo = [which]() -> const std::string& { return which == "jpeg" ? photos().jpeg : photos().heic; };
    bench::register_timed(which + " full", 5, [photo] { full_form(photo()); });
    std::function<void()> off_thread;
    if (which == "heic") {
        off_thread = [photo] { decoded_elsewhere = ortelo::ui::decode_card_picture(photo(), CANVAS); };
    }
    bench::register_timed(which + " window", 20, [photo] { window_form(photo()); }, off_thread);
}

} // namespace

int main(int argc, char** argv)
{
    register_fills("jpeg");
    if (!photos().heic.empty()) {
        register_fills("heic");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string fills;
    for (const std::string kind : {"jpeg", "heic"}) {
        const auto full = bench::figures().find(kind + " full");
        const auto window = bench::figures().find(kind + " window");
        if (full != bench::figures().end() && window != bench::figures().end() && window->second > 0) {
            fmt::print("{}: one card fill with its zoom-in takes {:.1f} ms decoding in full, {:.1f} ms as the window "
                       "does: {:.1f} times less\n",
                       kind, full->second * 1000, window->second * 1000, full->second / window->second);
            fills += fmt::format("{}{} {:.1f} ms", fills.empty() ? "" : ", ", kind, window->second * 1000);
        }
    }
    fmt::print("{}; one card fill with its zoom-in as the window does it: {}\n", bench::NO_AIM,
               fills.empty() ? "not measured" : fills);
    return 0;
}
