#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace testing_kit {

// A really full disk: a small file system of its own (tmpfs) mounted on an existing, empty folder
// for the object's life, which fill() fills to its last byte. Every program and child process then
// meets ENOSPC on writing there, as on a full disk, while opening, reading and creating empty files
// keep working. Mounting takes root; available() says whether it worked.
class FullFilesystem {
public:
    // Mounts a file system of `bytes` (rounded up to whole pages) on `folder`; not filled yet.
    explicit FullFilesystem(std::filesystem::path folder, std::size_t bytes = 4 << 20);
    FullFilesystem(const FullFilesystem&) = delete;
    FullFilesystem& operator=(const FullFilesystem&) = delete;
    // Unmounts the file system; what was written on it is gone.
    ~FullFilesystem();

    // Returns whether the file system is mounted.
    [[nodiscard]] bool available() const noexcept { return mounted_; }

    // Returns why the file system could not be mounted ("" when it is).
    [[nodiscard]] const std::string& failure() const noexcept { return failure_; }

    // Returns the folder the file system is mounted on.
    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }

    // Fills what room is left with a filler file (hidden, ".filler-N"), so the next write fails.
    // Throws std::system_error when the filler cannot be written for another reason.
    void fill();

    // Removes the filler files, so the room there was before fill() is free again.
    void make_room() noexcept;

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    int fillers_ = 0;
    std::string failure_;
};

} // namespace testing_kit
