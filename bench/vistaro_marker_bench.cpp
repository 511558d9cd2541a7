// Marking 200 photos as private through the host: each slice of 50 photos takes one keyword read
// and one write process (a command per photo), against one write process per photo with the
// record's keywords. Rounds alternate between marking and unmarking, so every round writes. The
// ratio of the two is the figure to watch (aim: at least 8).

#include "bench/timed_runs.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/host/private_marker.hpp"
#include "vistaro/host/vistaro_api.hpp"
#include "vistaro/store/metadata_cache.hpp"
#include "bench/verdict.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int PHOTOS = 200;

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    testing_kit::start_vips();
    const testing_kit::TempFolder data;
    const testing_kit::TempFolder photos;
    vistaro::StartupValues values{data.path(), suite::ExiftoolSearchPlaces{}};
    values.exiftool().init_exiftool();
    const std::shared_ptr<suite::MetadataCache> cache = vistaro::open_metadata_cache(data.path());
    const auto store = std::make_shared<vistaro::ImageStore>(values, cache.get());
    const auto flag = [&values](std::string path) { values._flag_corrupt(std::move(path)); };
    const auto thumbs = std::make_shared<vistaro::ThumbnailValues>(data.path(), flag);
    const vistaro::ThumbnailServer server{vistaro::ServerParts{
        store, thumbs, cache, flag, [&values](std::string_view line) { values._vlog(line); }}};
    vistaro::VistaroAPI api{values, store, thumbs, server};

    const fs::path first = testing_kit::make_photo(
        photos.path(), "m000.jpg", {.tags = {{"IPTC:Keywords", "beach"}, {"IPTC:Keywords", "sea"}}});
    for (int i = 1; i < PHOTOS; ++i) {
        fs::copy_file(first, photos.path() / fmt::format("m{:03}.jpg", i));
    }
    store->scan(photos.path(), false);
    nlohmann::json indices = nlohmann::json::array();
    for (int i = 0; i < PHOTOS; ++i) {
        indices.push_back(i);
    }
    bool mark = false;
    bench::register_timed("private_mark/slices_of_50", 3, [&] {
        mark = !mark;
        const auto reply = api.toggle_personal(indices, mark);
        if (reply["updated"] != PHOTOS) {
            throw std::runtime_error{"not every photo was written: " + reply.dump()};
        }
    });
    bench::register_timed("private_mark/one_process_per_photo", 1, [&] {
        mark = !mark;
        const auto list = store->current();
        for (std::size_t idx = 0; idx < list->size(); ++idx) {
            // The records hold what the sliced run wrote: each photo is written back.
            const auto record = list->record(idx);
            const std::vector<vistaro::PhotoWrite> writes{
                vistaro::private_marker_write(record->path, vistaro::PhotoNow{record->meta}, mark)};
            const auto written = vistaro::run_photo_writes(values.exiftool(), writes, vistaro::ET_RUN_TIMEOUT);
            if (!written.front().written) {
                throw std::runtime_error{"not written: " + written.front().reason};
            }
        }
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& f = bench::figures();
    const double sliced = f["private_mark/slices_of_50"];
    const double single = f["private_mark/one_process_per_photo"];
    const double faster = sliced > 0 ? single / sliced : 0.0;
    std::printf("\n%d photos: %.2f s in slices of 50, %.2f s one process per photo: %.1f times faster (aim: at least "
                "8) %s\n",
                PHOTOS, sliced, single, faster, bench::verdict(faster >= 8));
    return 0;
}
