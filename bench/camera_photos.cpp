/*
 * Synthesizes the benchmarks' JPEG fixtures and runs vipsthumbnail over a file list as a reference
 * load. A few noise images are encoded and tagged through ExifTool, then duplicated by plain file
 * copies, so the costly work does not grow with the requested count. The thumbnail run gives each
 * thread one child process to wait for and reports failure only once all have been joined.
 */
#include "bench/camera_photos.hpp"

#include "platform/child_process.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"

#include <fmt/format.h>
#include <vips/vips8>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace bench {

namespace fs = std::filesystem;

namespace {

// Distinct originals the copies are made from.
constexpr int DISTINCT = 4;

} // namespace

unsigned cores()
{
    // hardware_concurrency() may return 0 when the count is unknown; vipsthumbnail_all would then
    // start no process and still return normally.
    return std::max(1U, std::thread::hardware_concurrency());
}

std::vector<std::string> make_camera_jpegs(const fs::path& folder, int count, bool preview)
{
    testing_kit::start_vips();
    std::vector<fs::path> originals;
    for (int i = 0; i < DISTINCT; ++i) {
        const fs::path original = folder / fmt::format("orig_{}.jpg", i);
        const auto noise = [i] {
            return vips::VImage::gaussnoise(1000, 750, vips::VImage::option()->set("sigma", 40.0)->set("mean", 100.0 + i * 10));
        };
        // Enlarging 1000x750 noise by 4.0 gives 4000x3000 and turns single-pixel grain into soft
        // blobs.
        noise().bandjoin({noise(), noise()}).resize(4.0).cast(VIPS_FORMAT_UCHAR)
            .jpegsave(original.c_str(), vips::VImage::option()->set("Q", 90)->set("strip", true));
        std::vector<std::string> args{"-overwrite_original", "-EXIF:Make=Bench", "-EXIF:DateTimeOriginal=2024:07:15 14:30:22"};
        const fs::path small = folder / fmt::format("preview_{}.jpg", i);
        if (preview) {
            vips::VImage::new_from_file(original.c_str()).resize(0.04).jpegsave(small.c_str());
            args.push_back("-IFD1:ThumbnailImage<=" + small.string());
        }
        args.push_back(original.string());
        const auto tagged = testing_kit::run_exiftool(args);
        if (tagged.exit_code != 0) {
            throw std::runtime_error("exiftool: " + tagged.err);
        }
        // Without a preview there is no such file; fs::remove then returns false instead of
        // throwing.
        fs::remove(small);
        originals.push_back(original);
    }
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const fs::path copy = folder / fmt::format("photo_{:03}.jpg", i);
        // With four originals, photo_000 and photo_004 hold the same bytes. copy_file throws if
        // the target exists, so the folder must not hold earlier copies.
        fs::copy_file(originals[static_cast<std::size_t>(i % DISTINCT)], copy);
        files.push_back(copy.string());
    }
    // Callers scan the whole folder, so only the numbered copies may stay.
    for (const auto& original : originals) {
        fs::remove(original);
    }
    return files;
}

void vipsthumbnail_all(const std::vector<std::string>& files, int width, const fs::path& out)
{
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    const unsigned count = cores();
    for (unsigned t = 0; t < count; ++t) {
        std::vector<std::string> argv{"vipsthumbnail", "--vips-concurrency=1", "--size", fmt::format("{}x>", width),
                                      "-o", (out / fmt::format("%s_{}.jpg[Q=80,strip]", width)).string()};
        // Striding deals the files out evenly: with 8 cores, process 0 takes files 0, 8, 16.
        for (std::size_t i = t; i < files.size(); i += count) {
            argv.push_back(files[i]);
        }
        threads.emplace_back([argv = std::move(argv), &failed] {
            const auto result = platform::run_process(argv, std::chrono::minutes{5});
            if (!result.started || result.timed_out || result.exit_code != 0) {
                ++failed;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    if (failed > 0) {
        throw std::runtime_error("vipsthumbnail failed");
    }
}

} // namespace bench
