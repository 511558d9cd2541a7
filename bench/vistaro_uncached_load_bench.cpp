// The photo browser's background load of an uncached folder (the real host object, store and
// imagecache.db, the real ExifTool, a recording page) against Tagmend's metadata phase over the
// same folder of 2,000 small real JPEGs, each into an empty cache, in three rounds: the time
// from the `open_folder` call to onLoadingComplete (also with one slice read at a time, for
// comparison) against the time from the build's start to its last metadata count, each side
// measured twice in turns and the faster of each kept, with each round's ratio against its aim
// (1.15x, in every round) and the machine's load, after one build that is not measured.
#include "bench/machine_load.hpp"
#include "tagmend/engine/cache_build.hpp"
#include "tagmend/engine/cache_run.hpp"
#include "tagmend/engine/tagmend_paths.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/host/tests/host_fixture.hpp"
#include "vistaro/host/tests/recording_page_window.hpp"
#include "bench/verdict.hpp"

#include <fmt/core.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PHOTOS = 2000;
constexpr int ROUNDS = 3;
constexpr int TURNS = 2; // measurements of each side in a round
constexpr double LOAD_AIM = 1.15;

// Returns the seconds since `start`.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The host object over an empty data folder.
class UncachedLoad : public vistaro::testing::HostTest {
public:
    // Opens `folder` with `readers` slices read at once (0: the host's own count) and returns the
    // seconds until the load is complete; `cpu` (when given) receives the CPU seconds of this
    // process and its ExifTool processes over the load. Throws when it fails.
    double load(const fs::path& folder, std::size_t readers, double* cpu = nullptr)
    {
        const double cpu_before = bench::cpu_seconds();
        make_api(std::chrono::seconds{2}, readers);
        const Clock::time_point start = Clock::now();
        const auto answer = api->methods().call("open_folder", nlohmann::json::array({folder.string(), false}));
        if (answer.error)
            throw std::runtime_error{"open_folder: " + *answer.error};
        while (vistaro::testing::calls_of(page->scripts(), "onLoadingComplete").empty()) {
            if (seconds_since(start) > 600)
                throw std::runtime_error{"the load did not end"};
            std::this_thread::sleep_for(std::chrono::milliseconds{2});
        }
        const double took = seconds_since(start);
        api->_join_background();
        if (cpu != nullptr) {
            *cpu = bench::cpu_seconds() - cpu_before;
        }
        if (cache->count_cached() != PHOTOS)
            throw std::runtime_error{"the load cached " + std::to_string(cache->count_cached()) + " photos"};
        return took;
    }

    void TestBody() override {}
};

// A cache tab that notes when the metadata count reached every photo and then quits the build.
class MetadataPhaseTab : public tagmend::CacheTabView {
public:
    MetadataPhaseTab(Clock::time_point start, std::shared_ptr<std::atomic<bool>> quit)
        : start_{start}, quit_{std::move(quit)}
    {
    }
    void post(std::function<void()> step) override
    {
        const std::scoped_lock held{lock_};
        step();
    }
    void set_status(const std::string& /*text*/) override {}
    void set_bar(tagmend::CacheBar bar, std::optional<double> value, std::optional<double> /*maximum*/) override
    {
        if (bar == tagmend::CacheBar::metadata && value && *value >= PHOTOS && seconds < 0) {
            seconds = seconds_since(start_);
            quit_->store(true);
        }
    }
    void set_count(tagmend::CacheBar /*bar*/, const std::string& /*text*/) override {}
    void log(const std::string& text, const std::string& tag) override
    {
        if (tag == "err")
            error = text;
    }
    void finish() override {}

    double seconds = -1;  // when the metadata phase ended; negative: not yet
    std::string error;    // the last error line

private:
    Clock::time_point start_;
    std::shared_ptr<std::atomic<bool>> quit_;
    std::mutex lock_;
};

// Runs Tagmend's build of `folder` into a new data folder until its metadata phase ends; returns
// that phase's seconds; `cpu` (when given) receives the CPU seconds of this process and its
// ExifTool processes over the build.
double tagmend_metadata_phase(const fs::path& folder, double* cpu = nullptr)
{
    const double cpu_before = bench::cpu_seconds();
    const testing_kit::TempFolder data;
    fs::create_directories(data.path() / "thumbcache");
    tagmend::CacheRun run = tagmend::machine_cache_run(folder, testing_kit::exiftool_program().string(),
                                                       data.path() / "imagecache.db", data.path() / "thumbcache");
    run.thumbnailer.clear();  // the metadata phase alone is measured
    MetadataPhaseTab tab{Clock::now(), run.quit};
    tagmend::cache_build(run, tab);
    if (cpu != nullptr)
        *cpu = bench::cpu_seconds() - cpu_before;
    if (!tab.error.empty())
        throw std::runtime_error{tab.error};
    if (tab.seconds < 0)
        throw std::runtime_error{"the build's metadata phase did not end"};
    return tab.seconds;
}

} // namespace

int main()
{
    try {
        const testing_kit::TempFolder photos;
        {
            testing_kit::PhotoSpec spec;
            spec.width = 640;
            spec.height = 480;
            spec.tags = {{"IPTC:City", "Lyon"}, {"IPTC:Keywords", "bench"}};
            const fs::path first = testing_kit::make_photo(photos.path(), "s00000.jpg", spec);
            for (int i = 1; i < PHOTOS; ++i)
                fs::copy_file(first, photos.path() / fmt::format("s{:05}.jpg", i));
        }
        // Not measured: the first read of files just written would weigh on whichever side came
        // first (the disk still writing them back, ExifTool's own files not yet in memory).
        (void)tagmend_metadata_phase(photos.path());
        int within_aim = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            double serial = 0;
            {
                UncachedLoad host;
                serial = host.load(photos.path(), 1);
            }
            // Each side twice, in turns, the faster of each judged: a neighbour's burst on the
            // machine then weighs on neither side's figure.
            double load = 0;
            double load_cpu = 0;
            double build = 0;
            double build_cpu = 0;
            for (int turn = 0; turn < TURNS; ++turn) {
                double cpu = 0;
                double took = 0;
                {
                    UncachedLoad host;
                    took = host.load(photos.path(), 0, &cpu);
                }
                if (turn == 0 || took < load) {
                    load = took;
                    load_cpu = cpu;
                }
                took = tagmend_metadata_phase(photos.path(), &cpu);
                if (turn == 0 || took < build) {
                    build = took;
                    build_cpu = cpu;
                }
            }
            const double ratio = load / build;
            within_aim += ratio <= LOAD_AIM ? 1 : 0;
            fmt::print("round {}: photo browser load {:.2f} s (one slice at a time: {:.2f} s), Tagmend metadata phase "
                       "{:.2f} s: {:.2f}x (aim <= {:.2f}x) {}; CPU seconds {:.1f} and {:.1f}; load average {:.2f}\n",
                       round + 1, load, serial, build, ratio, LOAD_AIM, bench::verdict(ratio <= LOAD_AIM), load_cpu,
                       build_cpu, bench::load_average());
        }
        fmt::print("{} cores; Tagmend reads {} slices at once\n", std::thread::hardware_concurrency(),
                   tagmend::slice_readers());
        fmt::print("uncached load of {} photos / Tagmend's metadata phase: {} of {} rounds within {:.2f}x (aim: every "
                   "round) {}\n",
                   PHOTOS, within_aim, ROUNDS, LOAD_AIM, bench::verdict(within_aim == ROUNDS));
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "bench_vistaro_uncached_load: {}\n", error.what());
        return 1;
    }
}
