#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A private file (mode 0600) in the temporary folder, removed when the object goes.
class TempFile {
public:
    // Creates an empty file named prefix + random + suffix in the temporary folder
    // ($TMPDIR, else /tmp); throws std::system_error when it cannot.
    TempFile(std::string_view prefix, std::string_view suffix);
    // Creates the file in `folder` instead of the temporary folder.
    TempFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    // Removes the file (when it still exists and was not released).
    ~TempFile();

    // Returns the file's absolute path.
    [[nodiscard]] const std::filesystem::path& path() const noexcept;

    // Replaces the file's content with exactly these bytes and flushes them to disk;
    // throws std::system_error on failure.
    void write(std::string_view bytes) const;

    // Gives up ownership: the file stays when the object goes; returns its path.
    std::filesystem::path release() noexcept;

private:
    std::filesystem::path path_;
};

// Returns the temporary folder: $TMPDIR when set to an absolute folder, else /tmp.
[[nodiscard]] std::filesystem::path temp_folder();

// Writes bytes to `target` through a private temporary file in the same folder that is
// flushed and renamed over it, so readers see the old or the new file whole; the new file
// gets `mode`. Throws std::system_error on failure and leaves `target` as it was.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);

} // namespace platform
