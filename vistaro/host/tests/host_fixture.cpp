/*
 * Builds the host object over real stores in a temporary data folder, and reads back what it did
 * from the database, the photo and the scripts pushed to the page. The constructor wires the parts
 * from the startup values upwards and ends in make_api, which a test may call again for other
 * timings. Background threads share the recorded pauses with the test, so a mutex guards them.
 * Tests that look at a load's results go through open_and_finish, which joins those threads first.
 */
#include "vistaro/host/tests/host_fixture.hpp"

#include "suite/exiftool/exiftool_search.hpp"
#include "testing/metadata_snapshot.hpp"
#include "testing/photo_fixtures.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <stdexcept>

namespace vistaro::testing {

using namespace std::chrono_literals;

HostTest::HostTest()
{
    testing_kit::start_vips();
    startup = std::make_unique<StartupValues>(data.path(), suite::ExiftoolSearchPlaces{});
    startup->exiftool().init_exiftool();
    cache = open_metadata_cache(data.path());
    store = std::make_shared<ImageStore>(*startup, cache.get());
    // The callbacks below keep this raw pointer, so `startup` must outlive the thumbnail values
    // and the server; its earlier place among the members sees to that.
    auto* values = startup.get();
    thumbs = std::make_shared<ThumbnailValues>(data.path(),
                                               [values](std::string path) { values->_flag_corrupt(std::move(path)); });
    server = std::make_shared<ThumbnailServer>(ServerParts{store, thumbs, cache,
                                                           [values](std::string path) { values->_flag_corrupt(std::move(path)); },
                                                           [values](std::string_view line) { values->_vlog(line); }});
    make_api();
}

HostTest::~HostTest()
{
    // The host object goes first because its sleep callback uses members declared after it, which
    // would otherwise be destroyed before it.
    api.reset();
    EXPECT_TRUE(startup->corrupt_registry().wait_until_idle(10s));
}

void HostTest::make_api(std::chrono::milliseconds stop_wait, std::size_t load_readers)
{
    // Ends the old host object before the new one is built; the assignment below alone would let
    // both exist over the same store for a moment.
    api.reset();
    HostTiming timing;
    // Runs on the thread that asks for the pause. The lock is released before the wait, so
    // pauses() can still be read while a pass is held.
    timing.sleep = [this](std::chrono::milliseconds duration) {
        {
            const std::lock_guard held{pauses_lock_};
            pauses_.push_back(duration);
        }
        // Only a pause of exactly 3 s can be held; any other returns at once.
        if (duration == 3s && hold_starting_pause.load()) {
            release_pause.wait();
        }
    };
    timing.stop_wait = stop_wait;
    timing.load_readers = load_readers;
    // Copied now, so a test that changes `push_wait` must call make_api again for it to count.
    timing.push_wait = push_wait;
    api = std::make_unique<VistaroAPI>(*startup, store, thumbs, *server, std::move(timing));
    api->set_window(page);
}

std::vector<std::chrono::milliseconds> HostTest::pauses() const
{
    const std::lock_guard held{pauses_lock_};
    return pauses_;
}

nlohmann::ordered_json HostTest::open_and_finish(const std::filesystem::path& folder)
{
    const MethodAnswer answer = api->methods().call("open_folder", nlohmann::json::array({folder.string(), false}));
    EXPECT_FALSE(answer.error) << answer.error.value_or("");
    api->_join_background();
    return answer.value;
}

std::size_t HostTest::index_of(const std::filesystem::path& path) const
{
    const auto idx = store->current()->index_of(path.string());
    // Throwing ends the test here, before a wrong index can reach another photo.
    if (!idx) {
        throw std::out_of_range{"not in the open folder: " + path.string()};
    }
    return *idx;
}

void HostTest::cache_rows(const std::vector<std::filesystem::path>& paths, const suite::ImageMeta& meta)
{
    std::vector<suite::MetaItem> rows;
    for (const auto& path : paths) {
        rows.emplace_back(path.string(), meta);
    }
    cache->store_batch(rows);
}

std::vector<std::string> trace(const std::vector<std::string>& scripts)
{
    std::vector<std::string> out;
    for (const auto& script : scripts) {
        // For example, a call with two records and the percentage 50 becomes "batch 2 50".
        if (script.starts_with("onMetadataBatch(")) {
            const auto args = call_arguments(script);
            out.push_back("batch " + std::to_string(args[0].size()) + " " + args[1].dump());
        } else {
            out.push_back(script);
        }
    }
    return out;
}

std::optional<std::string> cached(const std::filesystem::path& data, const std::filesystem::path& photo,
                                  const std::string& column)
{
    SQLite::Database db{(data / "imagecache.db").string(), SQLite::OPEN_READONLY};
    // A column name cannot be bound as a parameter, so it is joined into the text; the path is
    // bound, so quotes in it do no harm.
    SQLite::Statement query{db, "SELECT " + column + " FROM image_meta WHERE filepath = ?"};
    query.bind(1, photo.string());
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return query.getColumn(0).getString();
}

std::map<std::string, std::string> photo_values(const std::filesystem::path& photo,
                                                const std::vector<std::string>& edited)
{
    static const std::vector<std::string> by_every_write{"System:FileSize", "System:FileInodeChangeDate",
                                                         "System:FileAccessDate", "File:CurrentIPTCDigest",
                                                         "Photoshop:IPTCDigest"};
    const nlohmann::json read = testing_kit::exiftool_values(photo);
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : read.items()) {
        // Keys are compared whole, group included: "Keywords" in `edited` would not leave out
        // "IPTC:Keywords".
        if (std::find(by_every_write.begin(), by_every_write.end(), key) == by_every_write.end() &&
            std::find(edited.begin(), edited.end(), key) == edited.end()) {
            values.emplace(key, value.dump());
        }
    }
    return values;
}

std::vector<nlohmann::ordered_json> pushes(const std::vector<std::string>& scripts)
{
    std::vector<nlohmann::ordered_json> out;
    for (const auto& script : calls_of(scripts, "onMetadataBatch")) {
        out.push_back(call_arguments(script));
    }
    return out;
}

} // namespace vistaro::testing
