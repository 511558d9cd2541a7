// A photo browser without a window, for the tests and the benchmark that end it with SIGKILL in
// the middle of its work: it opens a folder as the page does (scan, load, maintenance), then
// saves keywords into photos through the page's "save_image_edits" method, each keyword added to
// what the open folder shows for that photo (a keyword it shows already is not added again); or,
// with --rate, gives each photo its star rating as the page's stars do ("set_rating").
//
// Usage: vistaro-save-child [--rate] FOLDER PHOTO VALUE [PHOTO VALUE]...
// VALUE is a keyword, or with --rate a rating from 0 to 5. The data folder is the suite's
// (LOCALAPPDATA); ExifTool is the one config.json names, else the one the suite finds. Prints one
// line per save, "saved PHOTO" or "not saved PHOTO", and ends with status 0 when every save
// answered true, 1 otherwise, 2 for a wrong command line.

#include "suite/data_folder.hpp"
#include "suite/exiftool/exiftool_search.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "vistaro/host/vistaro_api.hpp"
#include "vistaro/server/thumbnail_server.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Saves `value` into the photo at `idx` of the open folder, a keyword or (`rate`) a rating, as
// the page does; returns whether the save answered true.
bool save(vistaro::VistaroAPI& api, const vistaro::ImageRecord& record, std::size_t idx, const std::string& value,
          bool rate)
{
    if (rate) {
        try {
            return api.set_rating(static_cast<long long>(idx), std::stoll(value));
        } catch (const std::exception& error) {
            std::cout << "failed " << error.what() << std::endl;
            return false;
        }
    }
    std::vector<std::string> keywords = record.meta.keywords;
    if (std::find(keywords.begin(), keywords.end(), value) == keywords.end()) {
        keywords.push_back(value);
    }
    return api.save_image_edits(static_cast<long long>(idx), std::nullopt, keywords);
}

// Opens the folder like the page and saves each value; returns the exit status.
int run(const std::vector<std::string>& args, bool rate)
{
    const std::filesystem::path data_dir = suite::data_folder();
    vistaro::StartupValues values{data_dir, suite::current_search_places()};
    values.exiftool().init_exiftool();
    std::shared_ptr<suite::MetadataCache> cache = vistaro::open_metadata_cache(data_dir);
    auto store = std::make_shared<vistaro::ImageStore>(values, cache.get());
    auto* startup = &values;
    auto thumbs = std::make_shared<vistaro::ThumbnailValues>(
        data_dir, [startup](std::string path) { startup->_flag_corrupt(std::move(path)); });
    const vistaro::ThumbnailServer server{vistaro::ServerParts{
        store, thumbs, cache, [startup](std::string path) { startup->_flag_corrupt(std::move(path)); },
        [startup](std::string_view line) { startup->_vlog(line); }}};
    vistaro::HostTiming timing;
    timing.sleep = [](std::chrono::milliseconds) {};
    vistaro::VistaroAPI api{values, store, thumbs, server, timing};

    const auto opened = api.methods().call("open_folder", nlohmann::json::array({args[0], false}));
    if (opened.error) {
        std::cout << "not opened " << *opened.error << std::endl;
        return 1;
    }
    api._join_background();

    int status = 0;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        const std::string& photo = args[i];
        const auto list = store->current();
        const auto idx = list->index_of(photo);
        const auto record = idx ? list->record(*idx) : std::nullopt;
        const bool saved = record && save(api, *record, *idx, args[i + 1], rate);
        std::cout << (saved ? "saved " : "not saved ") << photo << std::endl;
        status = saved ? status : 1;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    suite::prepare_image_library();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const bool rate = !args.empty() && args.front() == "--rate";
    if (rate) {
        args.erase(args.begin());
    }
    if (args.size() < 3 || args.size() % 2 == 0) {
        std::cerr << "usage: vistaro-save-child [--rate] FOLDER PHOTO VALUE [PHOTO VALUE]...\n";
        return 2;
    }
    try {
        const int status = run(args, rate);
        std::cout.flush();
        // Daemon threads (the corrupt-image writer) may still run: end without destructors.
        std::_Exit(status);
    } catch (const std::exception& error) {
        std::cout << "failed " << error.what() << std::endl;
        std::_Exit(1);
    }
}
