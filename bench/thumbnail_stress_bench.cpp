// A long stress run of the cache build's thumbnail pool: hundreds of thousands of thumbnails made
// as the build makes them, each pool thread handing its photos to a worker process of its own (the
// worker program beside this one), from a few small photos of different sizes and orientations
// (each a reduced decode, a resize and an encode), written over the same few files. Not a test:
// run it by hand, e.g. `bench_thumbnail_stress 500000` (thumbnails; default 500,000) with an
// optional worker count after it (default: the cache build's) and `--threads` last to make them on
// the pool's threads in this process instead, kept in memory only. Prints the rate, the failures
// and the peak memory of this process; the last line gives the rate and the peak, which have no
// aim to be judged by, and "Done" when every thumbnail was made ("NOT DONE" otherwise).
#include "bench/verdict.hpp"
#include "platform/event.hpp"
#include "platform/folders.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "tagmend/engine/tagmend_paths.hpp"
#include "tagmend/engine/thumb_pool.hpp"
#include "tagmend/engine/thumb_processes.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr std::size_t DEFAULT_THUMBNAILS = 500'000;
constexpr std::size_t REPORT_EVERY = 50'000;

// Returns the peak resident memory of this process in MiB.
double peak_rss_mib() noexcept
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool threads = argc > 1 && std::string_view{argv[argc - 1]} == "--threads";
    const int counts = threads ? argc - 1 : argc;
    const std::size_t thumbnails = counts > 1 ? std::strtoull(argv[1], nullptr, 10) : DEFAULT_THUMBNAILS;
    const int workers = counts > 2 ? std::atoi(argv[2]) : tagmend::thumb_workers();
    if (thumbnails == 0 || workers < 1) {
        fmt::print(stderr, "usage: {} [thumbnails] [workers] [--threads]\n", argv[0]);
        return 2;
    }
    testing_kit::start_vips();
    const testing_kit::TempFolder folder;
    struct Shape {
        int width;
        int height;
        int orientation;
    };
    // Small sizes that still need a resize at both widths, some turned: many resizes a second.
    const Shape shapes[] = {{640, 480, 1}, {700, 525, 6}, {760, 570, 1}, {800, 600, 8}, {660, 495, 3}};
    std::vector<std::string> photos;
    for (const auto& shape : shapes) {
        testing_kit::PhotoSpec spec;
        spec.width = shape.width;
        spec.height = shape.height;
        spec.orientation = shape.orientation;
        photos.push_back(
            testing_kit::make_photo(folder.path(), fmt::format("p{}x{}.jpg", shape.width, shape.height), spec).string());
    }
    std::vector<tagmend::ThumbTask> tasks;
    tasks.reserve(thumbnails);
    for (std::size_t i = 0; i < thumbnails; ++i) {
        tasks.push_back(tagmend::ThumbTask{photos[(i / 2) % photos.size()], tagmend::THUMB_WIDTHS[i % 2]});
    }

    std::atomic<std::size_t> failed{0};
    const tagmend::ThumbTaskWork in_memory = [&failed](const tagmend::ThumbTask& task) {
        const auto thumbnail = suite::generate_thumbnail(task.path, task.width);
        if (!thumbnail || thumbnail->width != task.width) {
            ++failed;
            return false;
        }
        return true;
    };
    const testing_kit::TempFolder thumbs;
    tagmend::ThumbProcesses processes{platform::program_folder() / tagmend::THUMBNAILER_PROGRAM, thumbs.path()};
    // As in the build, each thread hands its next photo to its worker process ahead.
    const tagmend::ThumbAheadWork in_workers = [&failed, &processes](std::span<const tagmend::ThumbTask> tasks,
                                                                     std::span<const tagmend::ThumbTask> next) {
        const auto widths_of = [](std::span<const tagmend::ThumbTask> of) {
            std::vector<int> widths;
            for (const auto& task : of) {
                widths.push_back(task.width);
            }
            return widths;
        };
        const std::vector<int> widths = widths_of(tasks);
        const std::vector<int> next_widths = widths_of(next);
        std::optional<tagmend::ThumbAsk> ahead;
        if (!next.empty()) {
            ahead.emplace(tagmend::ThumbAsk{next.front().path, next_widths});
        }
        const auto written = processes.make(tasks.front().path, widths, ahead);
        std::size_t made = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            made += written && (*written)[i] ? 1 : 0;
        }
        failed += widths.size() - made;
        return made;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const tagmend::ThumbProgress progress = [&](std::size_t done, std::size_t total) {
        if (done % REPORT_EVERY == 0 || done == total) {
            fmt::print("{} of {} thumbnails, {:.1f} s\n", done, total, seconds());
            std::fflush(stdout);
        }
    };
    platform::Event pause;
    pause.set();
    const std::atomic<bool> quit{false};
    fmt::print("{} thumbnails on {} workers ({}) from {} photos\n", thumbnails, workers,
               threads ? "threads of this process" : "each with a worker process", photos.size());
    const auto result = threads ? tagmend::run_thumb_pool(tasks, workers, in_memory, progress, pause, quit)
                                : tagmend::run_thumb_pool(tasks, workers, in_workers, progress, pause, quit);
    const double elapsed = seconds();
    const double rate = static_cast<double>(result.done) / elapsed;
    const double peak = peak_rss_mib();
    fmt::print("{} made, {} failed in {:.1f} s: {:.0f} thumbnails/s; peak memory {:.0f} MiB\n", result.written,
               failed.load(), elapsed, rate, peak);
    const bool done = result.done == thumbnails && failed.load() == 0;
    fmt::print("{}; {:.0f} thumbnails/s, peak memory {:.0f} MiB; {}\n", bench::NO_AIM, rate, peak,
               done ? "Done" : "NOT DONE");
    return done ? 0 : 1;
}
