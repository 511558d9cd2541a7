#pragma once

#include "platform/launch_result.hpp"
#include "suite/suite_programs.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistaro {

// Where the photo browser finds the suite's programs and the manual, how long an Ortelo run may
// take, and how programs and files are started for the user. The defaults are the real ones;
// tests replace any part.
struct ChildToolSettings {
    // Starts a program for the user from an argument vector without waiting for it.
    using Starter = std::function<platform::LaunchResult(const std::vector<std::string>& argv)>;
    // Opens an absolute file path with the user's default application for it.
    using Opener = std::function<platform::LaunchResult(std::string_view target)>;

    std::filesystem::path program_dir;             // empty: the folder of the running executable
    std::optional<std::string> path_env;           // nothing: $PATH, read at every search
    std::filesystem::path install_dir;             // empty: "Programs/Ortelo" under the per-user base folder
    std::chrono::milliseconds ortelo_limit{std::chrono::seconds{120}}; // limit of one Ortelo run
    Starter start;                                 // empty: platform::start_detached
    Opener open;                                   // empty: platform::open_with_default_application

    // Returns the program folder in use.
    [[nodiscard]] std::filesystem::path program_folder() const;
    // Returns the install folder in use; empty when the per-user base folder is unknown.
    [[nodiscard]] std::filesystem::path install_folder() const;
    // Returns the first executable of `program` in the program folder, then in the absolute
    // folders of the PATH in use, looked up now; nothing when none is found.
    [[nodiscard]] std::optional<std::filesystem::path> find(const suite::SuiteProgram& program) const;
    // Starts `argv` for the user through the starter in use.
    [[nodiscard]] platform::LaunchResult start_program(const std::vector<std::string>& argv) const;
    // Opens `path` through the opener in use.
    [[nodiscard]] platform::LaunchResult open_file(const std::filesystem::path& path) const;
};

// The settings one part of the host uses, replaceable while calls run: each call takes the
// snapshot of the moment. Safe from any thread.
class ChildToolSettingsHolder {
public:
    // Holds the real settings.
    ChildToolSettingsHolder() : settings_{std::make_shared<const ChildToolSettings>()} {}

    // Replaces the settings for the calls that start from now on.
    void set(ChildToolSettings settings);

    // Returns the settings in use now.
    [[nodiscard]] std::shared_ptr<const ChildToolSettings> get() const;

private:
    mutable std::mutex lock_;  // guards settings_
    std::shared_ptr<const ChildToolSettings> settings_;
};

} // namespace vistaro
