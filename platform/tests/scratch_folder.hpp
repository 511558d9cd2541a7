#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform_test {

// A fresh folder under /tmp for one test, removed with its content when the object goes.
class ScratchFolder {
public:
    // Creates the folder; fails the test by throwing when it cannot.
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Removes the folder and everything in it.
    ~ScratchFolder();

    // Returns the folder's absolute path.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to a new file at `path` with the given mode; returns the path.
std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Returns the whole content of the file at `path`.
std::string read_file(const std::filesystem::path& path);

// Returns the permission bits (e.g. 0600) of the file at `path`.
unsigned mode_of(const std::filesystem::path& path);

} // namespace platform_test
