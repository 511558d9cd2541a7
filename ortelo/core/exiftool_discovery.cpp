#include "ortelo/core/exiftool_discovery.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/run_log.hpp"
#include "platform/child_process.hpp"
#include "platform/folders.hpp"
#include "platform/program_search.hpp"
#include "suite/exiftool/exiftool_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace ortelo {

namespace {

namespace fs = std::filesystem;

// The remembered ExifTool; set by init_exiftool and set_exiftool_path, read by every run.
std::mutex exiftool_path_mutex;
std::optional<std::string> _exiftool_path;

// Sets the remembered path and stores it in config.json when it differs from the stored one;
// a failed write is logged.
void remember(const std::string& path)
{
    {
        std::lock_guard lock{exiftool_path_mutex};
        _exiftool_path = path;
    }
    try {
        update_config([&path](nlohmann::ordered_json& cfg) { cfg["exiftool_path"] = path; });
    } catch (const std::exception& e) {
        log().warn("Could not store the ExifTool path in config.json: {}", e.what());
    }
}

} // namespace

ExiftoolSearchPlaces current_search_places()
{
    ExiftoolSearchPlaces places;
    const auto cfg = load_config();
    if (const auto it = cfg.find("exiftool_path"); it != cfg.end() && it->is_string()) {
        places.stored = it->get<std::string>();
    }
    places.program_dir = app_paths().SCRIPT_DIR;
    if (const char* path = std::getenv("PATH")) {
        places.path_env = path;
    }
    places.home = platform::home_folder();
    return places;
}

std::vector<fs::path> exiftool_candidates(const ExiftoolSearchPlaces& places)
{
    std::vector<fs::path> stored;
    if (!places.stored.empty()) {
        if (places.stored.find('/') == std::string::npos) {
            for (const auto& folder : platform::absolute_path_folders(places.path_env)) {
                if (platform::is_executable_file(folder / places.stored)) {
                    stored.push_back(folder / places.stored);
                    break;
                }
            }
        } else {
            stored.emplace_back(places.stored);
        }
    }
    suite::ExiftoolSearchPlaces search;
    search.program_dir = places.program_dir;
    search.path_env = places.path_env;
    search.home = places.home;
    return suite::exiftool_search_list(search, stored);
}

std::string _get_exiftool()
{
    std::lock_guard lock{exiftool_path_mutex};
    if (_exiftool_path && !_exiftool_path->empty()) {
        return *_exiftool_path;
    }
    return "exiftool";
}

void forget_exiftool() noexcept
{
    std::lock_guard lock{exiftool_path_mutex};
    _exiftool_path.reset();
}

bool _test_exiftool(const std::string& path, std::chrono::milliseconds timeout)
{
    const auto program = platform::resolve_executable(path);
    if (!program || !platform::is_executable_file(*program)) {
        return false;
    }
    const auto result = platform::run_process({program->string(), "-ver"}, timeout);
    return result.started && !result.timed_out && result.exit_code == 0;
}

std::optional<std::string> _auto_find_exiftool(const ExiftoolSearchPlaces& places,
                                               std::chrono::milliseconds timeout)
{
    for (const auto& candidate : exiftool_candidates(places)) {
        if (platform::is_executable_file(candidate) && _test_exiftool(candidate.string(), timeout)) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> _auto_find_exiftool()
{
    return _auto_find_exiftool(current_search_places());
}

bool init_exiftool()
{
    const auto found = _auto_find_exiftool();
    if (!found) {
        return false;
    }
    log().info("exiftool found: {}", *found);
    remember(*found);
    return true;
}

bool set_exiftool_path(const std::string& path)
{
    if (!_test_exiftool(path)) {
        return false;
    }
    remember(path);
    return true;
}

} // namespace ortelo
