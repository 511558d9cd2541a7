#pragma once

#include "testing/scoped_env.hpp"
#include "testing/temp_folder.hpp"

#include <filesystem>

namespace testing_kit {

// A desktop trash of the test program's own: XDG_DATA_HOME points into a temporary folder (on the
// file system of the other temporary folders) for the object's life, so files that GIO trashes
// land in that folder's "Trash". GIO reads the variable once per process: make the object before
// the first GIO call (in SetUpTestSuite; each test runs in a process of its own).
class DesktopTrash {
public:
    // Makes the temporary folder and points XDG_DATA_HOME into it.
    DesktopTrash();

    // Returns the temporary folder; files made in it are on the trash's file system.
    [[nodiscard]] const std::filesystem::path& home() const noexcept { return home_.path(); }
    // Returns the trash folder, holding "files" and "info".
    [[nodiscard]] std::filesystem::path folder() const { return home_.path() / "data" / "Trash"; }

private:
    TempFolder home_;
    ScopedEnv data_home_;
};

} // namespace testing_kit
