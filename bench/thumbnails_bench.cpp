// Thumbnails of 200 fixture JPEGs of 4000x3000, once with a 160x120 embedded preview and once
// without, at widths 300 and 600, made on every core by the suite's generator and, side by side,
// by vipsthumbnail (one process per core, one vips thread each) over the same files and sizes;
// and 200 single-photo reads through the persistent ExifTool against 200 one-shot runs; and
// thumbnails of phone-sized HEIC files made with heif-enc, with and without their own thumbnail,
// by both (skipped when heif-enc is missing). Prints the ratios at the end.
#include "bench/camera_photos.hpp"
#include "bench/timed_runs.hpp"
#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/exiftool_batch.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "suite/thumbnails/thumbnail_entry.hpp"
#include "platform/child_process.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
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

// Makes thumbnails of every file at `width` with the suite's generator on all cores, written
// to `out`; throws when one fails.
void suite_thumbnails(const std::vector<std::string>& files, int width, const fs::path& out)
{
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < bench::cores(); ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < files.size(); i = next++) {
                if (!suite::make_thumbnail_entry(nullptr, out, files[i], width)) {
                    ++failed;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    if (failed > 0) {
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
    const auto heic_thumb_files = make_heic_photos(heic_with_thumbnail.path(), true);
    const auto heic_plain_files = make_heic_photos(heic_without_thumbnail.path(), false);
    if (heic_thumb_files.empty() || heic_plain_files.empty()) {
        fmt::print("heif-enc cannot run here: the HEIC thumbnails are not measured\n");
    } else {
        for (const bool thumbnail : {true, false}) {
            const auto& files = thumbnail ? heic_thumb_files : heic_plain_files;
            const std::string set = thumbnail ? "heic_thumbnail" : "heic_no_thumbnail";
            bench::register_timed(fmt::format("thumbnails/suite/{}/{}", set, HEIC_WIDTH), 3,
                           [&files, &out] { suite_thumbnails(files, HEIC_WIDTH, out.path()); });
            bench::register_timed(fmt::format("thumbnails/vipsthumbnail/{}/{}", set, HEIC_WIDTH), 3,
                           [&files, &out] { bench::vipsthumbnail_all(files, HEIC_WIDTH, out.path()); });
        }
    }

    for (const int width : {300, 600}) {
        for (const bool preview : {true, false}) {
            const auto& files = preview ? preview_files : plain_files;
            const std::string set = preview ? "preview" : "no_preview";
            bench::register_timed(fmt::format("thumbnails/suite/{}/{}", set, width), 3,
                           [&files, width, &out] { suite_thumbnails(files, width, out.path()); });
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
    fmt::print("\nWorkers: {} (one per core), {} photos of 4000x3000 per set\n", bench::cores(), PHOTOS);
    for (const int width : {300, 600}) {
        for (const char* set : {"preview", "no_preview"}) {
            const double ours = f[fmt::format("thumbnails/suite/{}/{}", set, width)];
            const double theirs = f[fmt::format("thumbnails/vipsthumbnail/{}/{}", set, width)];
            if (ours > 0 && theirs > 0) {
                fmt::print("width {} {:>10}: suite {:7.3f} s ({:6.1f} files/s), vipsthumbnail {:7.3f} s ({:6.1f} files/s), "
                           "vipsthumbnail/suite = {:.2f}x\n",
                           width, set, ours, PHOTOS / ours, theirs, PHOTOS / theirs, theirs / ours);
            }
        }
    }
    for (const char* set : {"heic_thumbnail", "heic_no_thumbnail"}) {
        const double ours = f[fmt::format("thumbnails/suite/{}/{}", set, HEIC_WIDTH)];
        const double theirs = f[fmt::format("thumbnails/vipsthumbnail/{}/{}", set, HEIC_WIDTH)];
        if (ours > 0 && theirs > 0) {
            fmt::print("{} HEIC of 4032x3024, width {} {:>17}: suite {:7.3f} s ({:6.1f} files/s), vipsthumbnail {:7.3f} s "
                       "({:6.1f} files/s), vipsthumbnail/suite = {:.2f}x\n",
                       HEIC_PHOTOS, HEIC_WIDTH, set, ours, HEIC_PHOTOS / ours, theirs, HEIC_PHOTOS / theirs, theirs / ours);
        }
    }
    const double persistent = f["exiftool_reads/persistent/200"];
    const double one_shot = f["exiftool_reads/one_shot/200"];
    if (persistent > 0 && one_shot > 0) {
        fmt::print("200 single-photo reads: persistent {:.3f} s ({:.1f} ms each), one-shot {:.3f} s ({:.1f} ms each), "
                   "one-shot/persistent = {:.1f}x\n",
                   persistent, persistent * 1000 / READS, one_shot, one_shot * 1000 / READS, one_shot / persistent);
    }
    return 0;
}
