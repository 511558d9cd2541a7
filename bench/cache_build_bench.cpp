// The cache tab's "Build cache" run, as the tab starts it, into an empty cache over 250 photos of
// 4000x3000 with a small EXIF preview, over 300 such photos without one and over 10,000 small
// photos (160x120), against the same files handled by the reference tools in the same run:
// ExifTool "-json -fast2" reads of the same tags, 50 files a process, one process per core (as
// xargs -P with the number of cores), then vipsthumbnail at 300 and at 600 px, one process per
// core, told to shrink only (`--size "300x>"`, `"600x>"`), because the build never enlarges a
// photo: a small photo keeps its size in both, so the reference does no work the build does not.
// The photos with a preview are printed apart and not judged: the build makes their 300-pixel
// thumbnails from the preview while vipsthumbnail decodes the whole photo. Each set is measured
// in two rounds, the build and the reference one after the other in each, so a machine loaded by
// other work weighs on both alike; each round prints the whole against the whole, each phase
// against its own reference (the metadata phase against the ExifTool reads, the thumbnail phase
// against vipsthumbnail) and the cores the thumbnail phase and vipsthumbnail kept busy (CPU
// seconds of the process and its children over the wall time), with the machine's load. And a
// rebuild of 10,000 unchanged small photos. Prints each ratio against its aim and, last, how
// many aims were met.
//
// `bench_cache_build --small-photos=N` measures only a folder of N small photos (e.g. 100,000),
// two rounds of build and reference, with the same lines; beyond 10,000 photos the aim is 1.25x,
// and the thumbnail phase is judged (at most 0.8x of vipsthumbnail, at least 13 cores busy), as
// it is for the large photos without a preview.
#include "bench/camera_photos.hpp"
#include "bench/machine_load.hpp"
#include "bench/timed_runs.hpp"
#include "platform/child_process.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "tagmend/engine/cache_build.hpp"
#include "tagmend/engine/cache_run.hpp"
#include "tagmend/engine/metadata_reader.hpp"
#include "tagmend/engine/tagmend_paths.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "bench/verdict.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int PREVIEW_PHOTOS = 250;       // large photos with a preview (not judged)
constexpr int PLAIN_PHOTOS = 300;         // large photos without one
constexpr std::size_t FILES_PER_READ = 50; // the reference's files per ExifTool process
constexpr int SMALL_PHOTOS = 10'000;
constexpr double BUILD_AIM = 1.0;          // build / reference, at most
constexpr double LARGE_FOLDER_AIM = 1.25;  // the same for a folder of more than SMALL_PHOTOS (--small-photos)
constexpr int ROUNDS = 2;                  // build and reference, one after the other, per set
constexpr double REBUILD_AIM_S = 2.0;      // rebuild of SMALL_PHOTOS, at most
constexpr double THUMBNAIL_AIM = 0.8;      // thumbnail phase / vipsthumbnail, at most
constexpr double THUMBNAIL_CORES_AIM = 13; // cores busy in the thumbnail phase, at least

// A cache tab that runs every posted step at once and shows nothing; keeps the last log line
// that reports an error.
class QuietTab : public tagmend::CacheTabView {
public:
    void post(std::function<void()> step) override
    {
        const std::scoped_lock guard(mutex_);
        step();
    }
    void set_status(const std::string& /*text*/) override {}
    void set_bar(tagmend::CacheBar /*bar*/, std::optional<double> /*value*/, std::optional<double> /*maximum*/) override {}
    void set_count(tagmend::CacheBar /*bar*/, const std::string& /*text*/) override {}
    void log(const std::string& text, const std::string& tag) override
    {
        if (tag == "err") {
            error = text;
        }
        // The first line after the metadata phase: the thumbnail phase's start, or the pass's
        // success lines, which come at its end, when there is no thumbnail to make.
        if (metadata_done == std::chrono::steady_clock::time_point{} &&
            (text.starts_with("Generating ") || text.starts_with("✓ "))) {
            metadata_done = std::chrono::steady_clock::now();
            metadata_cpu = bench::cpu_seconds();
        }
    }
    void finish() override {}

    std::string error;  // the last "err" line; empty: none
    std::chrono::steady_clock::time_point metadata_done{};  // when the metadata phase was seen to end
    double metadata_cpu = 0;  // bench::cpu_seconds() then (the phase's ExifTool processes have ended)

private:
    std::mutex mutex_;
};

// What one build took.
struct BuildTimes {
    double metadata = 0;         // seconds of the metadata phase, scan included
    double thumbnail_cores = 0;  // CPU seconds of the thumbnail phase over its seconds
};

// Runs the build of `photos` into a new data folder as the tab starts it; returns what its phases
// took; throws on an error line.
BuildTimes build(const fs::path& photos, const fs::path& data)
{
    const auto start = std::chrono::steady_clock::now();
    fs::create_directories(data / "thumbcache");
    const tagmend::CacheRun run = tagmend::machine_cache_run(photos, testing_kit::exiftool_program().string(),
                                                             data / "imagecache.db", data / "thumbcache");
    QuietTab tab;
    tagmend::cache_build(run, tab);
    const auto end = std::chrono::steady_clock::now();
    const double end_cpu = bench::cpu_seconds();  // the worker processes have ended
    if (!tab.error.empty()) {
        throw std::runtime_error(tab.error);
    }
    const double thumbnail_seconds = std::chrono::duration<double>(end - tab.metadata_done).count();
    return BuildTimes{std::chrono::duration<double>(tab.metadata_done - start).count(),
                      thumbnail_seconds > 0 ? (end_cpu - tab.metadata_cpu) / thumbnail_seconds : 0.0};
}

// Reads the cache tags of every file with ExifTool, FILES_PER_READ files a process, one process
// per core at a time.
void reference_reads(const std::vector<std::string>& files)
{
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < bench::cores(); ++t) {
        threads.emplace_back([&] {
            for (std::size_t start = next.fetch_add(FILES_PER_READ); start < files.size();
                 start = next.fetch_add(FILES_PER_READ)) {
                std::vector<std::string> argv{testing_kit::exiftool_program().string(), "-json", "-fast2", "-charset",
                                              "utf8"};
                const auto& tags = tagmend::cache_read_tags();
                argv.insert(argv.end(), tags.begin(), tags.end());
                const std::size_t end = std::min(files.size(), start + FILES_PER_READ);
                argv.insert(argv.end(), files.begin() + static_cast<std::ptrdiff_t>(start),
                            files.begin() + static_cast<std::ptrdiff_t>(end));
                const auto result = platform::run_process(argv, std::chrono::minutes{2});
                if (!result.started || result.timed_out || result.exit_code != 0) {
                    ++failed;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    if (failed > 0) {
        throw std::runtime_error("reference ExifTool reads failed");
    }
}

// Makes `count` small photos (160x120, a city and a keyword) in `folder`: one real photo, copied;
// returns their paths.
std::vector<std::string> make_small_photos(const fs::path& folder, int count)
{
    testing_kit::PhotoSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.tags = {{"IPTC:City", "Lyon"}, {"IPTC:Keywords", "bench"}};
    const fs::path first = testing_kit::make_photo(folder, "s000000.jpg", spec);
    std::vector<std::string> files{first.string()};
    files.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i < count; ++i) {
        const fs::path copy = folder / fmt::format("s{:06}.jpg", i);
        fs::copy_file(first, copy);
        files.push_back(copy.string());
    }
    return files;
}

// Returns the count of `--small-photos=N` among the arguments left by the benchmark library, or 0.
int small_photos_asked(int argc, char** argv)
{
    const std::string_view flag = "--small-photos=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(flag)) {
            return std::atoi(argv[i] + flag.size());
        }
    }
    return 0;
}

// How a set is judged.
struct SetAims {
    double build = BUILD_AIM;   // whole build / whole reference, at most; 0: not judged
    bool thumbnails = false;    // the thumbnail phase is judged too
};

// Counts the aims judged and met.
struct AimCount {
    int judged = 0;
    int met = 0;

    // Counts one aim; returns "met" or "missed" for it.
    const char* count(bool met_it)
    {
        ++judged;
        met += met_it ? 1 : 0;
        return bench::verdict(met_it);
    }
};

// Prints one round of a set: the whole build against the whole reference, each phase against its
// own reference and the cores the thumbnail phase and vipsthumbnail kept busy, each judged by
// `aims` into `count`.
void print_round(const std::string& label, const std::string& suffix, int round, const SetAims& aims, AimCount& count)
{
    auto& f = bench::figures();
    const double ours = f["cache_build/" + suffix];
    const double reads = f["reference/exiftool_reads/" + suffix];
    const double thumbs = f["reference/vipsthumbnail_300/" + suffix] + f["reference/vipsthumbnail_600/" + suffix];
    if (ours <= 0 || reads <= 0 || thumbs <= 0) {
        return;
    }
    const double ratio = ours / (reads + thumbs);
    const double metadata = f["metadata_phase/" + suffix];
    const double thumbnails = ours - metadata;
    const double reference_cores = (f["reference/vipsthumbnail_cpu_300/" + suffix] +
                                    f["reference/vipsthumbnail_cpu_600/" + suffix]) / thumbs;
    const std::string verdict =
        aims.build > 0 ? fmt::format("(aim: at most {:.2f}) {}", aims.build, count.count(ratio <= aims.build))
                       : std::string{"(not judged: the build makes the 300-pixel thumbnails from the embedded preview, "
                                     "vipsthumbnail decodes the whole photo)"};
    fmt::print("Build of {}, round {}: {:.2f} s; reference {:.2f} s (ExifTool reads {:.2f} s + vipsthumbnail "
               "shrink-only 300 and 600 px {:.2f} s); build/reference = {:.2f} {}; load average {:.2f}\n",
               label, round, ours, reads + thumbs, reads, thumbs, ratio, verdict, f["load/" + suffix]);
    fmt::print("  round {} by phase: metadata {:.2f} s / ExifTool reads {:.2f} s = {:.2f}; thumbnails {:.2f} s / "
               "vipsthumbnail {:.2f} s = {:.2f}\n",
               round, metadata, reads, metadata / reads, thumbnails, thumbs, thumbnails / thumbs);
    const double cores = f["thumbnail_cores/" + suffix];
    if (aims.thumbnails) {
        const double phase = thumbnails / thumbs;
        fmt::print("  round {} thumbnail phase of {}: {:.2f}x of vipsthumbnail (aim: at most {:.2f}) {}\n", round,
                   label, phase, THUMBNAIL_AIM, count.count(phase <= THUMBNAIL_AIM));
        fmt::print("  round {} thumbnail phase of {}: {:.1f} cores busy, vipsthumbnail {:.1f} (aim: at least {:.0f}) "
                   "{}\n",
                   round, label, cores, reference_cores, THUMBNAIL_CORES_AIM,
                   count.count(cores >= THUMBNAIL_CORES_AIM));
    } else {
        fmt::print("  round {} thumbnail phase: {:.1f} cores busy, vipsthumbnail {:.1f}\n", round, cores,
                   reference_cores);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    suite::ensure_image_library();
    const int asked_small = small_photos_asked(argc, argv);
    const bool only_small = asked_small > 0;
    const int small_count = only_small ? asked_small : SMALL_PHOTOS;

    const testing_kit::TempFolder photos;
    std::vector<std::string> preview_files;
    std::vector<std::string> plain_files;
    if (!only_small) {
        fs::create_directories(photos.path() / "with_preview");
        fs::create_directories(photos.path() / "without_preview");
        preview_files = bench::make_camera_jpegs(photos.path() / "with_preview", PREVIEW_PHOTOS, true);
        plain_files = bench::make_camera_jpegs(photos.path() / "without_preview", PLAIN_PHOTOS, false);
    }
    const testing_kit::TempFolder small;
    const std::vector<std::string> small_files = make_small_photos(small.path(), small_count);

    std::unique_ptr<testing_kit::TempFolder> data;
    const auto fresh_data = [&data] {
        data.reset();
        data = std::make_unique<testing_kit::TempFolder>();
    };
    std::unique_ptr<testing_kit::TempFolder> out;
    const auto fresh_out = [&out] {
        out.reset();
        out = std::make_unique<testing_kit::TempFolder>();
    };
    // One round of a set: the build into an empty cache, then the reference over the same files.
    const auto register_round = [&](const std::string& set, const fs::path& folder,
                                    const std::vector<std::string>& set_files, int round) {
        const std::string suffix = fmt::format("{}/round:{}", set, round);
        bench::register_timed(
            "cache_build/" + suffix, 1,
            [&data, folder, suffix] {
                auto& f = bench::figures();
                f["load/" + suffix] = bench::load_average();
                const BuildTimes times = build(folder, data->path());
                f["metadata_phase/" + suffix] = times.metadata;
                f["thumbnail_cores/" + suffix] = times.thumbnail_cores;
            },
            fresh_data);
        // The build's files go before the reference runs: the disk need not hold both.
        bench::register_timed("reference/exiftool_reads/" + suffix, 1, [&set_files] { reference_reads(set_files); },
                              [&data] { data.reset(); });
        for (const int width : {300, 600}) {
            bench::register_timed(fmt::format("reference/vipsthumbnail_{}/{}", width, suffix), 1,
                                  [&set_files, &out, width, suffix] {
                                      const double cpu = bench::cpu_seconds();
                                      bench::vipsthumbnail_all(set_files, width, out->path());
                                      bench::figures()[fmt::format("reference/vipsthumbnail_cpu_{}/{}", width, suffix)] =
                                          bench::cpu_seconds() - cpu;
                                  },
                                  fresh_out);
        }
    };
    const std::string preview_set = fmt::format("{}_photos_4000x3000_with_preview", preview_files.size());
    const std::string plain_set = fmt::format("{}_photos_4000x3000_without_preview", plain_files.size());
    const std::string small_set = fmt::format("{}_small_photos", small_count);
    for (int round = 1; round <= ROUNDS; ++round) {
        if (!only_small) {
            register_round(plain_set, photos.path() / "without_preview", plain_files, round);
            register_round(preview_set, photos.path() / "with_preview", preview_files, round);
        }
        register_round(small_set, small.path(), small_files, round);
    }
    const testing_kit::TempFolder small_data;
    bool primed = false;
    if (!only_small) {
        bench::register_timed(
            "cache_build/rebuild_10000_unchanged", 3, [&] { (void)build(small.path(), small_data.path()); },
            [&] {
                if (!primed) {
                    (void)build(small.path(), small_data.path());
                    primed = true;
                }
            });
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    data.reset();
    out.reset();

    auto& f = bench::figures();
    fmt::print("\n{} cores; {} thumbnail workers, {} slices read at once\n", bench::cores(), tagmend::thumb_workers(),
               tagmend::slice_readers());
    struct Set {
        std::string name;
        std::string label;
        SetAims aims;
    };
    std::vector<Set> sets;
    if (!only_small) {
        sets.push_back({plain_set, fmt::format("{} photos of 4000x3000 without a preview", plain_files.size()),
                        SetAims{BUILD_AIM, true}});
        sets.push_back({preview_set, fmt::format("{} photos of 4000x3000 with a preview", preview_files.size()),
                        SetAims{0, false}});
    }
    const bool large_folder = small_count > SMALL_PHOTOS;
    sets.push_back({small_set, fmt::format("{} small photos", small_count),
                    SetAims{large_folder ? LARGE_FOLDER_AIM : BUILD_AIM, large_folder}});
    AimCount count;
    for (const auto& set : sets) {
        for (int round = 1; round <= ROUNDS; ++round) {
            print_round(set.label, fmt::format("{}/round:{}", set.name, round), round, set.aims, count);
        }
    }
    const double rebuild = f["cache_build/rebuild_10000_unchanged"];
    if (rebuild > 0) {
        fmt::print("Rebuild of {} unchanged small photos: {:.2f} s (aim: under {:.1f} s) {}\n", SMALL_PHOTOS, rebuild,
                   REBUILD_AIM_S, count.count(rebuild < REBUILD_AIM_S));
    }
    fmt::print("bench_cache_build: {} of {} aims met; load average {:.2f}; all aims: {}\n", count.met, count.judged,
               bench::load_average(), bench::verdict(count.met == count.judged && count.judged > 0));
    return 0;
}
