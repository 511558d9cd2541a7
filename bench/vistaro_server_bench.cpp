// The photo browser's loopback server under the page's load: clients on keep-alive connections
// (1 and 12, the page's limit) asking thumbnails at width 600. (a) Uncached 4000x3000 JPEGs
// against vipsthumbnail making the same thumbnails with as many processes; (b) pre-built
// thumbnail files of more photos than the memory cache holds (links to the same originals),
// each round a fresh server (empty memory) and then python3's http.server (its threading server
// and file handler) serving the same files to the same clients, the median of the rounds' ratios
// judged; then the same files asked again (known whole, not checked again); (c) from memory.
// Prints the ratios against their aims at the end and, last, how many were met.
#include "vistaro/server/tests/http_test_client.hpp"
#include "vistaro/server/thumbnail_server.hpp"
#include "vistaro/server/whole_file_memo.hpp"

#include "platform/child_process.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "suite/thumbnails/thumbnail_folder.hpp"
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/temp_folder.hpp"
#include "vistaro/store/metadata_cache.hpp"
#include "vistaro/store/startup_values.hpp"
#include "bench/verdict.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PHOTOS = 200;        // uncached photos of 4000x3000
constexpr double UNCACHED_AIM = 0.8; // uncached thumbnails/s against vipsthumbnail, at least
constexpr double PREBUILT_AIM = 5.0; // pre-built requests/s against python3's http.server, at least
constexpr int LINKED = 1200;       // pre-built photos: more than the memory cache's 500
constexpr int PREBUILT_ROUNDS = 5; // rounds of the pre-built files, each side once a round
constexpr int MEMORY_KEYS = 400;   // photos asked again from memory
constexpr int MEMORY_ROUNDS = 10;  // how often each is asked
constexpr int WIDTH = 600;

// Requests per second of each measurement, by name.
std::map<std::string, double>& figures()
{
    static std::map<std::string, double> measured;
    return measured;
}

// A served folder: the store of `photos` with the caches of `data` and a started server.
struct Served {
    Served(const fs::path& photos, const fs::path& data)
        : startup{data, suite::ExiftoolSearchPlaces{}}, cache{vistaro::open_metadata_cache(data)},
          store{std::make_shared<vistaro::ImageStore>(startup, cache.get())},
          thumbs{std::make_shared<vistaro::ThumbnailValues>(data, [](std::string) {})},
          server{vistaro::ServerParts{store, thumbs, cache, {}, {}}}
    {
        store->scan(photos, false);
        port = server.start();
        const std::string base = server.base_address(0);
        prefix = base.substr(base.find('/', 7));
    }

    vistaro::StartupValues startup;
    std::shared_ptr<suite::MetadataCache> cache;
    std::shared_ptr<vistaro::ImageStore> store;
    std::shared_ptr<vistaro::ThumbnailValues> thumbs;
    vistaro::ThumbnailServer server;
    std::uint16_t port = 0;
    std::string prefix;  // "/TOKEN/0"
};

// Asks `total` targets with `clients` clients at once, each on one connection while its server
// keeps it (a client connects again after a reply that ends the connection, or when the server
// closed it); returns the seconds taken. Throws when an answer is not 200.
double ask(std::uint16_t port, int clients, int total, const std::function<std::string(int)>& target)
{
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::unique_ptr<vistaro_test::HttpTestClient> client;
            for (int i = next++; i < total; i = next++) {
                if (!client)
                    client = std::make_unique<vistaro_test::HttpTestClient>(port);
                auto answer = client->get(target(i));
                if (answer.status == 0) {
                    client = std::make_unique<vistaro_test::HttpTestClient>(port);
                    answer = client->get(target(i));
                }
                if (answer.status != 200 || answer.body.empty())
                    ++failed;
                // A reply that ends its connection (python's HTTP/1.0 replies) is followed by a
                // new connection, as a browser makes one, not by a try on the closed one.
                if (!answer.keep_alive)
                    client.reset();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    if (failed > 0)
        throw std::runtime_error(fmt::format("{} requests failed", failed.load()));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Makes one photo-like 4000x3000 JPEG in `folder` and returns its path.
fs::path make_original(const fs::path& folder)
{
    testing_kit::start_vips();
    const fs::path original = folder / "original.jpg";
    const auto noise = [] {
        return vips::VImage::gaussnoise(1000, 750, vips::VImage::option()->set("sigma", 40.0)->set("mean", 110.0));
    };
    noise().bandjoin({noise(), noise()}).resize(4.0).cast(VIPS_FORMAT_UCHAR)
        .jpegsave(original.c_str(), vips::VImage::option()->set("Q", 90));
    return original;
}

// Returns a free port on 127.0.0.1 (closed again, so a child can bind it).
std::uint16_t free_port()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe{io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}};
    return probe.local_endpoint().port();
}

// Waits until something listens on 127.0.0.1:`port` (up to ten seconds).
void wait_listening(std::uint16_t port)
{
    const auto deadline = Clock::now() + std::chrono::seconds{10};
    while (Clock::now() < deadline) {
        try {
            vistaro_test::HttpTestClient probe{port};
            return;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
    }
    throw std::runtime_error("the comparison server did not start");
}

// Registers one measurement of `requests` requests run once.
void measure(const std::string& name, int requests, std::function<double()> run)
{
    benchmark::RegisterBenchmark(name.c_str(), [name, requests, run](benchmark::State& state) {
        double seconds = 0;
        for (auto _ : state) {
            seconds = run();
            state.SetIterationTime(seconds);
        }
        figures()[name] = requests / seconds;
        state.counters["per_second"] = requests / seconds;
    })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    testing_kit::TempFolder work;
    const fs::path originals = work.path() / "originals";
    const fs::path uncached = work.path() / "uncached";
    const fs::path linked = work.path() / "linked";
    fs::create_directories(originals);
    fs::create_directories(uncached);
    fs::create_directories(linked);
    const fs::path original = make_original(originals);
    std::vector<std::string> uncached_files;
    for (int i = 0; i < PHOTOS; ++i) {
        const fs::path copy = uncached / fmt::format("photo_{:04}.jpg", i);
        fs::copy_file(original, copy);
        uncached_files.push_back(copy.string());
    }
    for (int i = 0; i < LINKED; ++i)
        fs::create_symlink(original, linked / fmt::format("link_{:04}.jpg", i));

    const auto thumbnail = suite::generate_thumbnail(original.string(), WIDTH);
    if (!thumbnail)
        throw std::runtime_error("the original cannot be made a thumbnail");

    for (const int clients : {1, 12}) {
        // (a) uncached: a fresh server (empty folder and memory) per run.
        measure(fmt::format("uncached/server/{}", clients), PHOTOS, [&uncached, clients] {
            const testing_kit::TempFolder data;
            Served served{uncached, data.path()};
            return ask(served.port, clients, PHOTOS,
                       [&](int i) { return fmt::format("{}/thumb/{}?w={}", served.prefix, i, WIDTH); });
        });
        measure(fmt::format("uncached/vipsthumbnail/{}", clients), PHOTOS, [&uncached_files, &work, clients] {
            const fs::path out = work.path() / fmt::format("vips_{}", clients);
            fs::remove_all(out);
            fs::create_directories(out);
            const auto start = Clock::now();
            std::vector<std::thread> threads;
            std::atomic<int> failed{0};
            for (int c = 0; c < clients; ++c) {
                std::vector<std::string> argv{"vipsthumbnail", "--size", fmt::format("{}x", WIDTH), "-o",
                                              (out / "%s.jpg[Q=80,strip]").string()};
                for (std::size_t i = static_cast<std::size_t>(c); i < uncached_files.size(); i += static_cast<std::size_t>(clients))
                    argv.push_back(uncached_files[i]);
                threads.emplace_back([argv, &failed] {
                    const auto done = platform::run_process(argv, std::chrono::minutes{10});
                    if (!done.started || done.timed_out || done.exit_code != 0)
                        ++failed;
                });
            }
            for (auto& thread : threads)
                thread.join();
            if (failed > 0)
                throw std::runtime_error("vipsthumbnail failed");
            return std::chrono::duration<double>(Clock::now() - start).count();
        });
    }

    // (b) pre-built files in the thumbnail folder, one per linked photo, written through a first
    // server's values; each round serves them from a fresh server over the same data folder.
    const testing_kit::TempFolder prebuilt_data;
    auto prebuilt = std::make_unique<Served>(linked, prebuilt_data.path());
    const fs::path prebuilt_folder = *prebuilt->thumbs->_thumb_cache_dir();
    std::vector<std::string> names;
    for (int i = 0; i < LINKED; ++i) {
        const std::string name = suite::thumb_cache_key(prebuilt->store->current()->path(static_cast<std::size_t>(i)), WIDTH);
        suite::write_thumbnail_file(prebuilt_folder / name, thumbnail->jpeg);
        names.push_back(name);
    }
    // Files of an earlier session: older than the time a file must rest before the server may
    // remember it as found whole (asked again, it is then not decoded again).
    std::this_thread::sleep_for(vistaro::WHOLE_FILE_SETTLE + std::chrono::milliseconds{100});
    const std::uint16_t python_port = free_port();
    // python3's own threading file server and handler, with its per-request log line left out
    // (nothing reads the child's error stream, and the lines would only slow it down).
    constexpr const char* python_server =
        "import functools, http.server as h, sys\n"
        "class Quiet(h.SimpleHTTPRequestHandler):\n"
        "    def log_message(self, *args): pass\n"
        "h.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])),\n"
        "    functools.partial(Quiet, directory=sys.argv[2])).serve_forever()\n";
    platform::ChildProcess python{{"/usr/bin/python3", "-c", python_server, std::to_string(python_port),
                                   prebuilt_folder.string()}};
    wait_listening(python_port);
    const auto thumbs_of = [](const Served& served) {
        return [&served](int i) { return fmt::format("{}/thumb/{}?w={}", served.prefix, i, WIDTH); };
    };
    for (const int clients : {1, 12}) {
        // The two sides in turn, so a change of the machine's pace meets both.
        for (int round = 0; round < PREBUILT_ROUNDS; ++round) {
            measure(fmt::format("prebuilt/server/{}/{}", clients, round), LINKED,
                    [&prebuilt, &prebuilt_data, &linked, &thumbs_of, clients] {
                        prebuilt.reset();
                        prebuilt = std::make_unique<Served>(linked, prebuilt_data.path());
                        return ask(prebuilt->port, clients, LINKED, thumbs_of(*prebuilt));
                    });
            measure(fmt::format("prebuilt/python_http_server/{}/{}", clients, round), LINKED,
                    [&names, python_port, clients] {
                        return ask(python_port, clients, LINKED,
                                   [&](int i) { return "/" + names[static_cast<std::size_t>(i)]; });
                    });
        }
        // The same files asked again of the last round's server in the same order: each is gone
        // from the memory cache (which holds the last 500) before it comes again, so each is read
        // from the folder, known whole by its unchanged stamp.
        measure(fmt::format("prebuilt_again/server/{}", clients), LINKED, [&prebuilt, &thumbs_of, clients] {
            return ask(prebuilt->port, clients, LINKED, thumbs_of(*prebuilt));
        });
        // (c) from memory: the first photos asked again and again.
        measure(fmt::format("memory/server/{}", clients), MEMORY_KEYS * MEMORY_ROUNDS, [&prebuilt, &thumbs_of, clients] {
            ask(prebuilt->port, clients, MEMORY_KEYS, thumbs_of(*prebuilt));
            return ask(prebuilt->port, clients, MEMORY_KEYS * MEMORY_ROUNDS,
                       [&](int i) { return thumbs_of(*prebuilt)(i % MEMORY_KEYS); });
        });
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& f = figures();
    int judged = 0;
    int met = 0;
    const auto verdict = [&](double ratio, double aim) {
        ++judged;
        met += ratio >= aim ? 1 : 0;
        return fmt::format("aim at least {:.1f}: {}", aim, bench::verdict(ratio >= aim));
    };
    for (const int clients : {1, 12}) {
        const auto ratio = [&](const std::string& ours, const std::string& theirs) {
            const auto a = f.find(ours);
            const auto b = f.find(theirs);
            return a == f.end() || b == f.end() ? 0.0 : a->second / b->second;
        };
        const double uncached =
            ratio(fmt::format("uncached/server/{}", clients), fmt::format("uncached/vipsthumbnail/{}", clients));
        // The median rate of each side's rounds, kept under the name without its round, and the
        // median of the rounds' ratios: each round's two sides ran one after the other, so a change
        // of the machine's pace between rounds does not enter a round's ratio.
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::vector<double> round_ratios;
        for (int round = 0; round < PREBUILT_ROUNDS; ++round)
            round_ratios.push_back(ratio(fmt::format("prebuilt/server/{}/{}", clients, round),
                                         fmt::format("prebuilt/python_http_server/{}/{}", clients, round)));
        for (const char* side : {"server", "python_http_server"}) {
            std::vector<double> rates;
            for (int round = 0; round < PREBUILT_ROUNDS; ++round)
                rates.push_back(f[fmt::format("prebuilt/{}/{}/{}", side, clients, round)]);
            f[fmt::format("prebuilt/{}/{}", side, clients)] = median(rates);
        }
        const double prebuilt = median(round_ratios);
        const double again = ratio(fmt::format("prebuilt_again/server/{}", clients),
                                   fmt::format("prebuilt/python_http_server/{}", clients));
        fmt::print("N={:2}: uncached thumbnails/s {:.1f} vs vipsthumbnail {:.1f} (ratio {:.2f}, {}); "
                   "pre-built requests/s {:.0f} vs python http.server {:.0f} (medians of {} rounds; ratios {:.1f}, median {:.1f}, {}); "
                   "asked again {:.0f} requests/s (ratio {:.1f}); from memory {:.0f} requests/s\n",
                   clients, f[fmt::format("uncached/server/{}", clients)], f[fmt::format("uncached/vipsthumbnail/{}", clients)],
                   uncached, verdict(uncached, UNCACHED_AIM), f[fmt::format("prebuilt/server/{}", clients)],
                   f[fmt::format("prebuilt/python_http_server/{}", clients)], PREBUILT_ROUNDS,
                   fmt::join(round_ratios, " "), prebuilt,
                   verdict(prebuilt, PREBUILT_AIM),
                   f[fmt::format("prebuilt_again/server/{}", clients)], again, f[fmt::format("memory/server/{}", clients)]);
    }
    fmt::print("bench_vistaro_server: {} of {} aims met; all aims: {}\n", met, judged, bench::verdict(met == judged && judged > 0));
    return 0;
}
