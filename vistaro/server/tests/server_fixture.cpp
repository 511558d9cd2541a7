/*
 * Runs a real server over temporary folders and gives tests access to its addresses, photos,
 * corrupt-image entries and log. The constructor builds the startup values, cache and store, and
 * restart_with() then puts the thumbnail values and server on top. Corrupt files are reported
 * through callbacks into the startup values, and their registry must be idle before its table is
 * read.
 */
#include "vistaro/server/tests/server_fixture.hpp"

#include "suite/exiftool/exiftool_search.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <mutex>

namespace vistaro_test {

using namespace std::chrono_literals;

ServerTest::ServerTest()
{
    testing_kit::start_vips();
    startup = std::make_unique<vistaro::StartupValues>(data.path(), suite::ExiftoolSearchPlaces{});
    cache = vistaro::open_metadata_cache(data.path());
    store = std::make_shared<vistaro::ImageStore>(*startup, cache.get());
    restart_with(vistaro::ThumbnailValues::suite_decode_step());
}

void ServerTest::restart_with(vistaro::ThumbnailValues::DecodeStep decode)
{
    // Null on the constructor's call; later the old server must end before its parts are replaced.
    if (server)
        server->shutdown();
    // The callbacks hold this raw pointer, so startup must outlive thumbs and server; it is
    // declared before them and thus destroyed after them.
    auto* values = startup.get();
    thumbs = std::make_shared<vistaro::ThumbnailValues>(
        data.path(), [values](std::string path) { values->_flag_corrupt(std::move(path)); }, std::move(decode), 4);
    server = std::make_unique<vistaro::ThumbnailServer>(vistaro::ServerParts{
        store, thumbs, cache, [values](std::string path) { values->_flag_corrupt(std::move(path)); },
        [values](std::string_view line) { values->_vlog(line); }});
    // Set before start(), so the first request already finds a host. The port is read anew, so
    // create clients after a restart.
    server->set_api(host);
    port = server->start();
}

ServerTest::~ServerTest()
{
    // Ending the server first stops new reports, so the wait can drain the registry before the
    // data folder goes.
    server->shutdown();
    EXPECT_TRUE(startup->corrupt_registry().wait_until_idle(10s));
}

std::size_t ServerTest::scan()
{
    return store->scan(photos.path(), false);
}

std::string ServerTest::path(const std::string& route) const
{
    const std::string base = server->base_address(host->generation.load());
    return base.substr(base.find('/', std::string{"http://"}.size())) + "/" + route;
}

std::string ServerTest::photo_at(std::size_t idx) const
{
    return store->current()->path(idx);
}

std::vector<std::string> ServerTest::corrupt_paths()
{
    EXPECT_TRUE(startup->corrupt_registry().wait_until_idle(10s));
    auto& db = startup->corrupt_image_db().get();
    // Declared before the statement, so the lock is held until the query is destroyed.
    const std::lock_guard hold{db.lock()};
    SQLite::Statement query{db.connection(), "SELECT filepath FROM corrupt_images ORDER BY filepath"};
    std::vector<std::string> paths;
    while (query.executeStep())
        paths.push_back(query.getColumn(0).getString());
    return paths;
}

std::string ServerTest::debug_log() const
{
    return testing_kit::read_file(startup->viewer_log());
}

} // namespace vistaro_test
