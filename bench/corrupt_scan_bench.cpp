// The corrupt-image manager's folder scan over a folder of camera-like 4000x3000 JPEGs of which a
// few are damaged (cut short or empty): the scan as the page calls it (one image checker process
// per file, one per core at once, registry rows for the damaged ones) against
// `xargs -0 -P <cores> -n1 vips avg` over the same files, side by side in one run. Prints the
// ratio against its aim of at most 1.5 times the reference.
#include "bench/verdict.hpp"
#include "bench/camera_photos.hpp"
#include "bench/timed_runs.hpp"
#include "platform/child_process.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/host/corrupt_image_calls.hpp"
#include "vistaro/host/corrupt_desktop.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int PHOTOS = 120;
constexpr int DAMAGED = 6;
constexpr double AIM = 1.5;

// Cuts every twentieth photo short (and empties the last of them); returns how many were damaged.
int damage_some(const std::vector<std::string>& files)
{
    int damaged = 0;
    for (std::size_t i = 0; i < files.size() && damaged < DAMAGED; i += files.size() / DAMAGED) {
        const std::string bytes = testing_kit::read_file(files[i]);
        const std::size_t keep = damaged + 1 == DAMAGED ? 0 : bytes.size() / 2;
        testing_kit::write_file(files[i], std::string_view{bytes}.substr(0, keep));
        ++damaged;
    }
    return damaged;
}

// Runs `vips avg` on every file through xargs, one process per core at once.
void xargs_vips_avg(const std::vector<std::string>& files)
{
    platform::SpawnOptions options;
    options.stdin_pipe = true;
    platform::ChildProcess child{{"xargs", "-0", "-P", std::to_string(bench::cores()), "-n1", "vips", "avg"}, options};
    std::string list;
    for (const auto& file : files) {
        list += file;
        list += '\0';
    }
    if (!child.write_stdin(list)) {
        throw std::runtime_error("xargs took no file list");
    }
    child.close_stdin();
    std::string out;
    std::string err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes{10};
    if (!child.read_all(out, err, deadline)) {
        throw std::runtime_error("xargs vips avg did not end");
    }
    const auto status = child.wait_until(deadline);
    // 123: some `vips avg` failed, as the damaged files make it.
    if (!status || (*status != 0 && *status != 123)) {
        throw std::runtime_error("xargs vips avg failed: " + err);
    }
}

// A desktop that is never asked anything by a scan.
class NoDesktop final : public vistaro::CorruptDesktop {
public:
    platform::LaunchResult reveal(const fs::path&) override { return {}; }
    platform::LaunchResult open_folder(const fs::path&) override { return {}; }
    platform::LaunchResult open_default(const fs::path&) override { return {}; }
    platform::LaunchResult trash(const fs::path&) override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const testing_kit::TempFolder photos;
    const testing_kit::TempFolder data;
    const auto files = bench::make_camera_jpegs(photos.path(), PHOTOS, false);
    const int damaged = damage_some(files);

    vistaro::StartupValues values{data.path(), suite::ExiftoolSearchPlaces{}};
    vistaro::CorruptCallsParts parts;
    parts.values = &values;
    parts.store = std::make_shared<vistaro::ImageStore>(values, nullptr);
    parts.desktop = std::make_shared<NoDesktop>();
    vistaro::CorruptImageCalls calls{std::move(parts)};

    bench::register_timed("corrupt_scan/vistaro", 3, [&] {
        if (calls.check_corrupt_in_path(files.front()).size() != static_cast<std::size_t>(damaged)) {
            throw std::runtime_error("the scan did not find exactly the damaged files");
        }
    });
    bench::register_timed("corrupt_scan/xargs_vips_avg", 3, [&] { xargs_vips_avg(files); });

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& f = bench::figures();
    const double ours = f["corrupt_scan/vistaro"];
    const double theirs = f["corrupt_scan/xargs_vips_avg"];
    if (ours > 0 && theirs > 0) {
        fmt::print("\n{} JPEGs of 4000x3000 ({} damaged), {} at once: scan {:.3f} s, xargs vips avg {:.3f} s, "
                   "scan/reference = {:.2f}x (aim: at most {:.1f}x) {}\n",
                   PHOTOS, damaged, bench::cores(), ours, theirs, ours / theirs, AIM,
                   bench::verdict(ours / theirs <= AIM));
    }
    return 0;
}
