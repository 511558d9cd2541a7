#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ortelo {

// How long a candidate may take to answer "-ver".
inline constexpr std::chrono::milliseconds EXIFTOOL_TEST_TIMEOUT{10000};

// Where the ExifTool search looks.
struct ExiftoolSearchPlaces {
    std::string stored;                 // the exiftool_path of config.json ("" when none)
    std::filesystem::path program_dir;  // the program folder
    std::string path_env;               // the value of PATH
    std::filesystem::path home;         // the user's home folder ("" when unknown)
};

// Returns the search places of this process: config.json, the program folder, PATH and HOME.
[[nodiscard]] ExiftoolSearchPlaces current_search_places();

// Returns the candidates in the order they are tried, each an absolute path, without repeats:
// the stored path (a bare command name resolved through PATH), "exiftool" beside the program,
// in each absolute PATH folder, in /usr/local/bin and /usr/bin, and in ~/.local/bin.
[[nodiscard]] std::vector<std::filesystem::path> exiftool_candidates(const ExiftoolSearchPlaces& places);

// Returns the ExifTool to run: the remembered path, or the bare command "exiftool".
[[nodiscard]] std::string _get_exiftool();

// Forgets the remembered ExifTool: runs use the bare command "exiftool" until one is found or set
// again. config.json is left as it is.
void forget_exiftool() noexcept;

// Returns whether `path` (absolute, or a bare command found through PATH) is a regular executable
// file that ends with exit code 0 within `timeout` when started with "-ver".
[[nodiscard]] bool _test_exiftool(const std::string& path,
                                  std::chrono::milliseconds timeout = EXIFTOOL_TEST_TIMEOUT);

// Returns the first candidate of `places` that passes the test, as text, or nothing.
[[nodiscard]] std::optional<std::string> _auto_find_exiftool(
    const ExiftoolSearchPlaces& places, std::chrono::milliseconds timeout = EXIFTOOL_TEST_TIMEOUT);

// Searches this process's places; returns the first working candidate, or nothing.
[[nodiscard]] std::optional<std::string> _auto_find_exiftool();

// Searches for ExifTool; when found, remembers it for the process, logs it and stores it as
// exiftool_path in config.json when that holds another value. Returns whether one was found. A
// config.json that cannot be written is logged; the found path is remembered all the same.
bool init_exiftool();

// Tests a path the user chose; when it works, remembers it and stores it in config.json (when
// that holds another value).
// Returns whether it passed; a failing path changes nothing.
bool set_exiftool_path(const std::string& path);

} // namespace ortelo
