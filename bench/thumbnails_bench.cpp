// Thumbnails of 200 fixture JPEGs of 4000x3000, once with a 160x120 embedded preview and once
// without, at widths 300 and 600, made as the cache build makes them (its thumbnail pool, its
// threads each handing its photos to a worker process of its own, started before the timing as
// the build starts them while it reads the photos' metadata, rows recorded in an imagecache.db) and, side by side, by vipsthumbnail told to shrink only (one process per core,
// one vips thread each) over the same files and sizes; and 200 single-photo reads through the
// persistent ExifTool against 200 one-shot runs; and thumbnails of phone-sized HEIC files made
// with heif-enc, with and without their own thumbnail, by both (skipped when heif-enc is missing).
// The photos with a preview at width 300 are printed apart and not judged: the suite makes that
// thumbnail from the preview while vipsthumbnail decodes the photo. Prints each ratio, its aim
// and, last, how many aims were met.
#include "bench/camera_photos.hpp"
#include "bench/machine_load.hpp"
#include "bench/timed_runs.hpp"
#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/exiftool_batch.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "platform/child_process.hpp"
#include "platform/event.hpp"
#include "platform/folders.hpp"
#include "suite/cache/metadata_cache.hpp"
#include "tagmend/engine/tagmend_paths.hpp"
#include "tagmend/engine/thumb_pool.hpp"
#include "tagmend/engine/thumb_processes.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "bench/verdict.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int PHOTOS = 200;
constexpr int READS = 200;
constexpr int HEIC_PHOTOS = 48;
constexpr int HEIC_WIDTH = 300;

// Makes HEIC_PHOTOS copies of a 4032x3024 HEIC encoded by heif-enc, with a 320-pixel thumbnail
// of its own when `thumbnail`; returns nothing when heif-enc cannot run.
std::vector<std::string> make_heic_photos(const fs::path& folder, bool thumbnail)
{
    testing_kit::start_vips();
    const fs::path source = folder / "source.png";
    const auto noise = [] {
        return vips::VImage::gaussnoise(1008, 756, vips::VImage::option()->set("sigma", 40.0)->set("mean", 110.0));
    };
    noise().bandjoin({noise(), noise()}).resize(4.0).cast(VIPS_FORMAT_UCHAR).pngsave(source.c_str());
    const fs::path original = folder / "original.heic";
    std::vector<std::string> argv{"heif-enc", "-q", "50"};
    if (thumbnail) {
        argv.insert(argv.end(), {"-t", "320"});
    }
    argv.insert(argv.end(), {"-o", original.string(), source.string()});
    const auto encoded = platform::run_process(argv, std::chrono::minutes{2});
    if (!encoded.started || encoded.timed_out || encoded.exit_code != 0) {
        return {};
    }
    std::vector<std::string> files;
    for (int i = 0; i < HEIC_PHOTOS; ++i) {
        const fs::path copy = folder / fmt::format("phone_{:03}.heic", i);
        fs::copy_file(original, copy);
        files.push_back(copy.string());
    }
    return files;
}

// Suite time / vipsthumbnail time, at most, where both do the same work.
constexpr double THUMBNAIL_AIM = 0.8;

// Makes thumbnails of every file at `width` as the cache build does: its pool of threads, each
// handing its photos to a worker process of `processes` (started before, as the build starts them
// while it reads the photos' metadata), the files written to `out` and recorded in a new
// imagecache.db; throws when one fails.
void suite_thumbnails(tagmend::ThumbProcesses& processes, const std::vector<std::string>& files, int width,
                      const fs::path& out)
{
    const testing_kit::TempFolder data;
    suite::MetadataCache cache{data.path() / "imagecache.db"};
    std::vector<tagmend::ThumbTask> tasks;
    tasks.reserve(files.size());
    for (const auto& file : files) {
        tasks.push_back({file, width});
    }
    platform::Event pause;
    pause.set();
    const std::atomic<bool> quit{false};
    tagmend::ThumbRows rows{cache};
    const auto result = tagmend::run_thumb_pool(tasks, tagmend::thumb_workers(),
                                                tagmend::thumbnail_process_work(processes, rows, cache, out),
                                                [](std::size_t, std::size_t) {}, pause, quit);
    rows.flush();
    if (result.written != files.size()) {
        throw std::runtime_error("thumbnails failed");
    }
}

// The tags a single-photo read asks for.
suite::ExiftoolArgs read_args(suite::ArgumentChannel channel, const std::string& file)
{
    suite::ExiftoolArgs args{channel};
    for (const char* option : {"-json", "-G1", "-fast2", "-ImageWidth", "-ImageHeight", "-Orientation",
                               "-IPTC:City", "-XMP-dc:Subject", "-EXIF:DateTimeOriginal"}) {
        args.option(option);
    }
    args.file(file);
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    suite::ensure_image_library();
    const testing_kit::TempFolder with_preview;
    const testing_kit::TempFolder without_preview;
    const testing_kit::TempFolder out;
    const auto preview_files = bench::make_camera_jpegs(with_preview.path(), PHOTOS, true);
    const auto plain_files = bench::make_camera_jpegs(without_preview.path(), PHOTOS, false);
    std::vector<std::string> read_files(preview_files.begin(), preview_files.begin() + READS);
    const std::string exiftool = testing_kit::exiftool_program().string();
    const testing_kit::TempFolder heic_with_thumbnail;
    const testing_kit::TempFolder heic_without_thumbnail;
    // The worker processes of every suite run, started before the first as the build starts them.
    tagmend::ThumbProcesses processes{platform::program_folder() / tagmend::THUMBNAILER_PROGRAM, out.path()};
    processes.start_idle(tagmend::thumb_workers());
    const auto heic_thumb_files = make_heic_photos(heic_with_thumbnail.path(), true);
    const auto heic_plain_files = make_heic_photos(heic_without_thumbnail.path(), false);
    if (heic_thumb_files.empty() || heic_plain_files.empty()) {
        fmt::print("heif-enc cannot run here: the HEIC thumbnails are not measured\n");
    } else {
        for (const bool thumbnail : {true, false}) {
            const auto& files = thumbnail ? heic_thumb_files : heic_plain_files;
            const std::string set = thumbnail ? "heic_thumbnail" : "heic_no_thumbnail";
            bench::register_timed(fmt::format("thumbnails/suite/{}/{}", set, HEIC_WIDTH), 3,
                           [&files, &out, &processes] { suite_thumbnails(processes, files, HEIC_WIDTH, out.path()); });
            bench::register_timed(fmt::format("thumbnails/vipsthumbnail/{}/{}", set, HEIC_WIDTH), 3,
                           [&files, &out] { bench::vipsthumbnail_all(files, HEIC_WIDTH, out.path()); });
        }
    }

    for (const int width : {300, 600}) {
        for (const bool preview : {true, false}) {
            const auto& files = preview ? preview_files : plain_files;
            const std::string set = preview ? "preview" : "no_preview";
            bench::register_timed(fmt::format("thumbnails/suite/{}/{}", set, width), 3,
                           [&files, width, &out, &processes] { suite_thumbnails(processes, files, width, out.path()); });
            bench::register_timed(fmt::format("thumbnails/vipsthumbnail/{}/{}", set, width), 3,
                           [&files, width, &out] { bench::vipsthumbnail_all(files, width, out.path()); });
        }
    }
    bench::register_timed("exiftool_reads/persistent/200", 1, [&] {
        suite::ExiftoolBatch batch{exiftool};
        for (const auto& file : read_files) {
            if (batch.execute(read_args(suite::ArgumentChannel::argument_file, file)).find("SourceFile") ==
                std::string::npos) {
                throw std::runtime_error("persistent read failed");
            }
        }
        batch.close();
    });
    bench::register_timed("exiftool_reads/one_shot/200", 1, [&] {
        const suite::ExiftoolRunner runner{suite::ExiftoolProfile{
            .program = [&exiftool] { return exiftool; },
            .file_head = {},
            .command_line_head = {},
            .default_timeout = std::chrono::seconds{60},
            .log = {},
        }};
        for (const auto& file : read_files) {
            if (runner.run_command_line(read_args(suite::ArgumentChannel::command_line, file)).out.find("SourceFile") ==
                std::string::npos) {
                throw std::runtime_error("one-shot read failed");
            }
        }
    });

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& f = bench::figures();
    int judged = 0;
    int met = 0;
    const auto verdict = [&](double ratio) {
        ++judged;
        met += ratio <= THUMBNAIL_AIM ? 1 : 0;
        return fmt::format("(aim: at most {:.2f}) {}", THUMBNAIL_AIM, bench::verdict(ratio <= THUMBNAIL_AIM));
    };
    fmt::print("\nWorkers: {} (each with a worker process), {} photos of 4000x3000 per set; load "
               "average {:.2f}\n",
               tagmend::thumb_workers(), PHOTOS, bench::load_average());
    for (const int width : {300, 600}) {
        for (const char* set : {"no_preview", "preview"}) {
            const double ours = f[fmt::format("thumbnails/suite/{}/{}", set, width)];
            const double theirs = f[fmt::format("thumbnails/vipsthumbnail/{}/{}", set, width)];
            if (ours > 0 && theirs > 0) {
                // At 300 px the suite makes a photo's thumbnail from its 160x120 preview: other work.
                const bool other_work = width <= 300 && std::string_view{set} == "preview";
                fmt::print("width {} {:>10}: suite {:7.3f} s ({:6.1f} files/s), vipsthumbnail {:7.3f} s ({:6.1f} "
                           "files/s), suite/vipsthumbnail = {:.2f} {}\n",
                           width, set, ours, PHOTOS / ours, theirs, PHOTOS / theirs, ours / theirs,
                           other_work ? std::string{"(not judged: the suite reads the embedded preview, vipsthumbnail "
                                                    "decodes the photo)"}
                                      : verdict(ours / theirs));
            }
        }
    }
    for (const char* set : {"heic_thumbnail", "heic_no_thumbnail"}) {
        const double ours = f[fmt::format("thumbnails/suite/{}/{}", set, HEIC_WIDTH)];
        const double theirs = f[fmt::format("thumbnails/vipsthumbnail/{}/{}", set, HEIC_WIDTH)];
        if (ours > 0 && theirs > 0) {
            fmt::print("{} HEIC of 4032x3024, width {} {:>17}: suite {:7.3f} s ({:6.1f} files/s), vipsthumbnail {:7.3f} s "
                       "({:6.1f} files/s), suite/vipsthumbnail = {:.2f} {}\n",
                       HEIC_PHOTOS, HEIC_WIDTH, set, ours, HEIC_PHOTOS / ours, theirs, HEIC_PHOTOS / theirs,
                       ours / theirs, verdict(ours / theirs));
        }
    }
    const double persistent = f["exiftool_reads/persistent/200"];
    const double one_shot = f["exiftool_reads/one_shot/200"];
    if (persistent > 0 && one_shot > 0) {
        fmt::print("200 single-photo reads: persistent {:.3f} s ({:.1f} ms each), one-shot {:.3f} s ({:.1f} ms each), "
                   "one-shot/persistent = {:.1f}x (not judged)\n",
                   persistent, persistent * 1000 / READS, one_shot, one_shot * 1000 / READS, one_shot / persistent);
    }
    fmt::print("bench_thumbnails: {} of {} aims met (suite at most {:.2f}x of vipsthumbnail where both do the same "
               "work); all aims: {}\n",
               met, judged, THUMBNAIL_AIM, bench::verdict(met == judged && judged > 0));
    return 0;
}
