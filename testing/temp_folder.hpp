#pragma once

#include <filesystem>
#include <string>

namespace testing_kit {

// A fresh folder under the temporary folder, removed with everything in it when the object goes.
class TempFolder {
public:
    // Creates the folder (mode 0700) under $TMPDIR, else /tmp; throws std::system_error when it cannot.
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Removes the folder and everything in it; errors are ignored.
    ~TempFolder();

    // Returns the folder's absolute path.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// A temporary per-user data base: sets LOCALAPPDATA to a fresh folder for the object's life
// and restores the earlier value (or its absence) afterwards.
class TempDataFolder {
public:
    // Creates the folder and points LOCALAPPDATA at it (changes the process environment).
    TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;
    // Puts LOCALAPPDATA back as it was before, then removes the folder.
    ~TempDataFolder();

    // Returns the folder LOCALAPPDATA names.
    [[nodiscard]] const std::filesystem::path& base() const noexcept { return folder_.path(); }

    // Returns the suite's data folder under it (base / "Ortelo"); not created here.
    [[nodiscard]] std::filesystem::path data_folder() const { return folder_.path() / "Ortelo"; }

private:
    TempFolder folder_;
    bool had_value_ = false;
    std::string old_value_;
};

} // namespace testing_kit
