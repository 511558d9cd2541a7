// GPS reading of 2,000 fixture JPEGs: extract_gps (exiv2, one photo at a time) against one batch
// "exiftool -n -GPSLatitude -GPSLongitude" run over the same files; and one field written to 50
// photos with one batch call against 50 single calls. Prints the per-photo ratios at the end, the
// read's against its aim on the last line.
#include "ortelo/core/gps_reader.hpp"
#include "ortelo/core/location_fields.hpp"
#include "ortelo/core/startup.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "bench/verdict.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file counts also serve as divisors for the per-photo times, and the benchmark names below
// repeat them as the literals 2000 and 50, so a changed count needs its name changed too.
constexpr int READ_PHOTOS = 2000;
// Copies cycle through these originals, so only this many photos have to be made and tagged:
// photo_0023.jpg is a copy of orig_03.jpg.
constexpr int DISTINCT_PHOTOS = 20;
constexpr int WRITE_PHOTOS = 50;
constexpr double READ_AIM = 20.0;  // exiftool batch time / extract_gps time per photo, at least

// Per-photo times measured by the benchmarks, in seconds (0 until measured).
struct Figures {
    // Each iteration overwrites its field, so the last iteration's time is what remains. A
    // benchmark left out by a filter keeps its 0, which the summary in main reads as "not
    // measured" and so never divides by.
    double exiv2_read = 0.0;
    double exiftool_read = 0.0;
    double batch_write = 0.0;
    double single_write = 0.0;
};

// Makes DISTINCT_PHOTOS real tagged JPEGs and copies them up to `count` files in `folder`.
std::vector<std::string> make_gps_photos(const fs::path& folder, int count)
{
    std::vector<fs::path> originals;
    for (int i = 0; i < DISTINCT_PHOTOS; ++i) {
        testing_kit::PhotoSpec spec;
        spec.width = 640;
        spec.height = 480;
        // The positions run from 48.00, 11.00 for the first original to 48.19, 10.62 for the last,
        // so none has a zero coordinate.
        spec.gps = testing_kit::GpsPosition{48.0 + i * 0.01, 11.0 - i * 0.02};
        spec.tags = {{"IPTC:City", "München"}, {"XMP-dc:Description", "A fixture photo"}};
        // The originals lie in the same folder as the copies but are not in the returned list, so
        // `count` stays the exact number of files measured.
        originals.push_back(testing_kit::make_photo(folder, fmt::format("orig_{:02}.jpg", i), spec));
    }
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const fs::path copy = folder / fmt::format("photo_{:04}.jpg", i);
        // copy_file without options throws when the target exists, so each call needs a folder
        // that holds no photos from an earlier call.
        fs::copy_file(originals[static_cast<std::size_t>(i % DISTINCT_PHOTOS)], copy);
        files.push_back(copy.string());
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const testing_kit::TempDataFolder data;
    (void)ortelo::start_up();
    const testing_kit::TempFolder read_folder;
    // The write benchmarks change their photos, so they get their own folder and leave the read
    // set as it was made.
    const testing_kit::TempFolder write_folder;
    const auto read_files = make_gps_photos(read_folder.path(), READ_PHOTOS);
    const auto write_files = make_gps_photos(write_folder.path(), WRITE_PHOTOS);

    Figures figures;
    // Only the batch read uses this runner; the write benchmarks go through the ortelo functions.
    const suite::ExiftoolRunner exiftool{suite::ExiftoolProfile{
        .program = [] { return testing_kit::exiftool_program().string(); },
        .file_head = {"-charset", "filename=utf8"},
        .command_line_head = {},
        .default_timeout = std::chrono::minutes{10},
        .log = {},
    }};

    // The lambdas capture main's locals by reference and run only inside RunSpecifiedBenchmarks,
    // so the file lists, the figures and the runner must live until that call returns.
    benchmark::RegisterBenchmark("gps/extract_gps_exiv2/2000", [&](benchmark::State& state) {
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            int found = 0;
            for (const auto& file : read_files) {
                found += ortelo::extract_gps(file).has_value() ? 1 : 0;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            figures.exiv2_read = took.count() / READ_PHOTOS;
            // One photo without a position marks the benchmark as failed, since the time would no
            // longer stand for 2,000 successful reads.
            if (found != READ_PHOTOS) {
                state.SkipWithError("a photo had no position");
            }
        }
        state.counters["per_photo_us"] = figures.exiv2_read * 1e6;
    })->Unit(benchmark::kMillisecond)->Iterations(5);

    benchmark::RegisterBenchmark("gps/exiftool_batch_run/2000", [&](benchmark::State& state) {
        for (auto _ : state) {
            // The argument list is built before the clock starts, so the per-photo figure covers
            // the exiftool run alone. Google Benchmark's own time for the iteration still includes
            // the building.
            suite::ExiftoolArgs args;
            // With -n exiftool prints the coordinates as plain numbers instead of formatted
            // degrees.
            args.option("-n").option("-GPSLatitude").option("-GPSLongitude");
            for (const auto& file : read_files) {
                args.file(file);
            }
            const auto start = std::chrono::steady_clock::now();
            const auto run = exiftool.run_argument_file(args);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            // A single run handles all the files, so exiftool's start-up cost is spread over 2,000
            // photos.
            figures.exiftool_read = took.count() / READ_PHOTOS;
            if (run.exit_code != 0) {
                state.SkipWithError("exiftool failed");
            }
        }
        state.counters["per_photo_us"] = figures.exiftool_read * 1e6;
    })->Unit(benchmark::kMillisecond)->Iterations(3);

    benchmark::RegisterBenchmark("write/one_field_batch_call/50", [&](benchmark::State& state) {
        // Counting outside the loop gives each iteration a new city ("Batch 0", "Batch 1", "Batch
        // 2"), so no iteration writes the value the one before it left.
        int round = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const auto [written, failed, message] =
                ortelo::et_write_iptc_batch(write_files, {.city = fmt::format("Batch {}", round++)});
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            figures.batch_write = took.count() / WRITE_PHOTOS;
            if (written != WRITE_PHOTOS) {
                state.SkipWithError(message.c_str());
            }
        }
        state.counters["per_photo_ms"] = figures.batch_write * 1e3;
    })->Unit(benchmark::kMillisecond)->Iterations(3);

    benchmark::RegisterBenchmark("write/one_field_single_calls/50", [&](benchmark::State& state) {
        int round = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            int written = 0;
            // The prefix differs from the batch benchmark's, so the first round here also changes
            // the city in photos that the batch has already written.
            const std::string city = fmt::format("Single {}", round++);
            for (const auto& file : write_files) {
                // Every file costs a call of its own, which is the overhead compared with the
                // batch; `first` tells whether the write succeeded.
                written += ortelo::et_write_iptc(file, {.city = city}).first ? 1 : 0;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            figures.single_write = took.count() / WRITE_PHOTOS;
            if (written != WRITE_PHOTOS) {
                state.SkipWithError("a single write failed");
            }
        }
        state.counters["per_photo_ms"] = figures.single_write * 1e3;
    })->Unit(benchmark::kMillisecond)->Iterations(2);

    // The registered lambdas run here and fill `figures`; everything below only reads it.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bool read_met = false;
    if (figures.exiv2_read > 0.0 && figures.exiftool_read > 0.0) {
        // Both times are in seconds per photo, so the quotient is the speed-up: 4 ms against 0.1
        // ms gives 40, which meets the aim of 20.
        read_met = figures.exiftool_read / figures.exiv2_read >= READ_AIM;
    }
    // Both halves are needed for a ratio, so a run filtered to one of the write benchmarks prints
    // no write line.
    if (figures.batch_write > 0.0 && figures.single_write > 0.0) {
        fmt::print("Write of one field per photo: one batch call {:.1f} ms, single calls {:.1f} ms; the batch is "
                   "{:.1f} times faster (not judged)\n",
                   figures.batch_write * 1e3, figures.single_write * 1e3, figures.single_write / figures.batch_write);
    }
    if (figures.exiv2_read > 0.0 && figures.exiftool_read > 0.0) {
        fmt::print("GPS read per photo: extract_gps {:.1f} us, exiftool batch {:.1f} us; extract_gps is {:.1f} times "
                   "faster (aim: at least {:.0f}) {}\n",
                   figures.exiv2_read * 1e6, figures.exiftool_read * 1e6, figures.exiftool_read / figures.exiv2_read,
                   READ_AIM, bench::verdict(read_met));
    } else {
        // Without both read times there is no ratio to judge, so the line carries the word
        // "missed" itself and the output still ends with a result for the aim.
        fmt::print("GPS read per photo: not measured (aim: extract_gps at least {:.0f} times faster) missed\n",
                   READ_AIM);
    }
    // A missed aim shows only in the printed text; the exit code stays 0.
    return 0;
}
