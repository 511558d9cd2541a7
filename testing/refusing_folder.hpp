#pragma once

#include "testing/full_filesystem.hpp"
#include "testing/read_only_folder.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace testing_kit {

// How a folder refuses to have a photo in it written, as the user's disks do.
enum class Refusal { read_only, full };

// Returns "ReadOnlyFolder" or "FullDisk", for the name of a test run once per refusal.
[[nodiscard]] const char* refusal_test_name(Refusal refusal) noexcept;

// A folder that refuses writes as `refusal` says, in two steps. Made, it readies the folder: for a
// full disk, a small file system of its own (FullFilesystem) is mounted on it, so the files made
// next land there. refuse() then fills that disk, or makes the folder read-only (ReadOnlyFolder).
// Everything is undone when the object goes.
class RefusingFolder {
public:
    // Readies `folder` (an existing, empty folder for a full disk) for `refusal`.
    RefusingFolder(std::filesystem::path folder, Refusal refusal);
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;
    // Makes the folder writable again (the read-only mount first, then the small file system).
    ~RefusingFolder() = default;

    // Returns whether the folder could be readied (a full disk needs root to mount).
    [[nodiscard]] bool available() const noexcept { return !disk_ || disk_->available(); }

    // Returns why the folder could not be readied or made to refuse ("" when it was).
    [[nodiscard]] const std::string& failure() const noexcept;

    // Makes the folder refuse writes. Throws std::runtime_error with failure() when it cannot.
    void refuse();

private:
    std::filesystem::path folder_;
    std::optional<FullFilesystem> disk_;       // set for a full disk
    std::optional<ReadOnlyFolder> read_only_;  // set by refuse() for a read-only folder
};

} // namespace testing_kit
