// The Keyword Painter's append over 200 photos: one ExifTool process per slice of 50 photos, one
// command per photo, against one process per photo. Each photo gets its own keyword list, as an
// append gives. The ratio of the two is the figure to watch (aim: at least 8).

#include "bench/timed_runs.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/host/photo_writes.hpp"
#include "vistaro/store/startup_values.hpp"
#include "bench/verdict.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int PHOTOS = 200;

// Returns one keyword write per photo, each with a list of its own.
std::vector<vistaro::PhotoWrite> writes_for(const std::vector<std::string>& paths, int round)
{
    std::vector<vistaro::PhotoWrite> writes;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        vistaro::PhotoWrite write{paths[i], {}};
        vistaro::add_keywords(write, {"bench", fmt::format("photo {}", i), fmt::format("round {}", round)});
        writes.push_back(std::move(write));
    }
    return writes;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    testing_kit::start_vips();
    const testing_kit::TempFolder data;
    const testing_kit::TempFolder photos;
    vistaro::StartupValues values{data.path(), suite::ExiftoolSearchPlaces{}};
    values.exiftool().init_exiftool();
    std::vector<std::string> paths;
    const fs::path first = testing_kit::make_photo(photos.path(), "k000.jpg", {.tags = {{"IPTC:Keywords", "old"}}});
    paths.push_back(first.string());
    for (int i = 1; i < PHOTOS; ++i) {
        const fs::path copy = photos.path() / fmt::format("k{:03}.jpg", i);
        fs::copy_file(first, copy);
        paths.push_back(copy.string());
    }
    int round = 0;
    bench::register_timed("keyword_append/slices_of_50", 3, [&] {
        const auto writes = writes_for(paths, ++round);
        for (std::size_t start = 0; start < writes.size(); start += vistaro::WRITE_SLICE) {
            const std::vector<vistaro::PhotoWrite> slice(
                writes.begin() + static_cast<std::ptrdiff_t>(start),
                writes.begin() + static_cast<std::ptrdiff_t>(std::min(start + vistaro::WRITE_SLICE, writes.size())));
            (void)vistaro::run_photo_writes(values.exiftool(), slice, vistaro::group_write_timeout(slice.size()));
        }
    });
    bench::register_timed("keyword_append/one_process_per_photo", 1, [&] {
        for (const auto& write : writes_for(paths, ++round)) {
            (void)vistaro::run_photo_writes(values.exiftool(), {write}, std::chrono::seconds{30});
        }
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& f = bench::figures();
    const double sliced = f["keyword_append/slices_of_50"];
    const double single = f["keyword_append/one_process_per_photo"];
    const double faster = sliced > 0 ? single / sliced : 0.0;
    std::printf("\n%d photos: %.2f s in slices of 50, %.2f s one process per photo: %.1f times faster (aim: at least "
                "8) %s\n",
                PHOTOS, sliced, single, faster, bench::verdict(faster >= 8));
    return 0;
}
