#include "ortelo/core/exiftool_discovery.hpp"

#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/run_log.hpp"
#include "platform/child_process.hpp"
#include "platform/folders.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace ortelo {

namespace {

namespace fs = std::filesystem;

// The remembered ExifTool; set by init_exiftool and set_exiftool_path, read by every run.
std::mutex exiftool_path_mutex;
std::optional<std::string> _exiftool_path;

// Returns whether the path names a regular file the user may execute.
bool is_executable_file(const fs::path& path) noexcept
{
    std::error_code ec;
    return path.is_absolute() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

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

// Splits PATH into its absolute folders, in order.
std::vector<fs::path> absolute_path_folders(const std::string& path_env)
{
    std::vector<fs::path> folders;
    std::size_t start = 0;
    while (start <= path_env.size()) {
        const auto end = std::min(path_env.find(':', start), path_env.size());
        const fs::path folder{path_env.substr(start, end - start)};
        if (folder.is_absolute()) {
            folders.push_back(folder);
        }
        start = end + 1;
    }
    return folders;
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
    std::vector<fs::path> candidates;
    const auto add = [&candidates](const fs::path& candidate) {
        if (!candidate.is_absolute()) {
            return;
        }
        const auto normal = candidate.lexically_normal();
        if (std::find(candidates.begin(), candidates.end(), normal) == candidates.end()) {
            candidates.push_back(normal);
        }
    };

    if (!places.stored.empty()) {
        if (places.stored.find('/') == std::string::npos) {
            for (const auto& folder : absolute_path_folders(places.path_env)) {
                if (is_executable_file(folder / places.stored)) {
                    add(folder / places.stored);
                    break;
                }
            }
        } else {
            add(places.stored);
        }
    }
    if (!places.program_dir.empty()) {
        add(places.program_dir / "exiftool");
    }
    for (const auto& folder : absolute_path_folders(places.path_env)) {
        add(folder / "exiftool");
    }
    add("/usr/local/bin/exiftool");
    add("/usr/bin/exiftool");
    if (!places.home.empty()) {
        add(places.home / ".local" / "bin" / "exiftool");
    }
    return candidates;
}

std::string _get_exiftool()
{
    std::lock_guard lock{exiftool_path_mutex};
    if (_exiftool_path && !_exiftool_path->empty()) {
        return *_exiftool_path;
    }
    return "exiftool";
}

bool _test_exiftool(const std::string& path, std::chrono::milliseconds timeout)
{
    const auto program = platform::resolve_executable(path);
    if (!program || !is_executable_file(*program)) {
        return false;
    }
    const auto result = platform::run_process({program->string(), "-ver"}, timeout);
    return result.started && !result.timed_out && result.exit_code == 0;
}

std::optional<std::string> _auto_find_exiftool(const ExiftoolSearchPlaces& places,
                                               std::chrono::milliseconds timeout)
{
    for (const auto& candidate : exiftool_candidates(places)) {
        if (is_executable_file(candidate) && _test_exiftool(candidate.string(), timeout)) {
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
