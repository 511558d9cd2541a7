#pragma once

#include "suite/exiftool/exiftool_search.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tagmend {

// No ExifTool was found; its text is "exiftool not found".
class ExiftoolNotFound : public std::runtime_error {
public:
    // Makes the error.
    ExiftoolNotFound();
};

// Where the ExifTool search looks: the suite's search places.
using ExiftoolSearchPlaces = suite::ExiftoolSearchPlaces;
using suite::current_search_places;

// Finds the ExifTool of the metadata sync program once and remembers it for the object's life
// (the program keeps one), trying the suite's ExifTool search list in order; a candidate must be a
// regular executable file. Safe from any thread; threads that search at once store the same result.
class ExiftoolLocator {
public:
    // Makes a locator that searches `places` (this process's places by default).
    explicit ExiftoolLocator(ExiftoolSearchPlaces places = current_search_places());

    // Returns the remembered path; else searches, remembers and returns the first candidate;
    // nothing when none is found (the next call searches again).
    [[nodiscard]] std::optional<std::string> find_exiftool();

    // Returns the program folder, the first place the search looks.
    [[nodiscard]] const std::filesystem::path& program_folder() const noexcept { return places_.program_dir; }

private:
    ExiftoolSearchPlaces places_;
    std::mutex mutex_;
    std::optional<std::string> exiftool_path_;  // the path found; none before the first find
};

// Returns find_exiftool's path; throws ExiftoolNotFound when there is none.
[[nodiscard]] std::string require_exiftool(ExiftoolLocator& locator);

} // namespace tagmend
