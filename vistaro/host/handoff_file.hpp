#pragma once

#include <filesystem>
#include <string>

namespace vistaro {

// The name of the hand-off file in the data folder: the folder another program of the suite
// asks the photo browser to open.
inline constexpr const char* HANDOFF_FILE_NAME = ".vistaro_open";

// The folder the page opens at start, and whether with its subfolders.
struct StartupArgs {
    std::string folder{};    // the folder as text; empty: none
    bool subfolders = false; // open the whole tree

    friend bool operator==(const StartupArgs&, const StartupArgs&) = default;
};

// Takes the hand-off record of ".vistaro_open" in `data_dir` into `args`: when the file can be
// read and holds a JSON object, "folder" replaces the folder only when it is a text (else the
// folder becomes empty) and "subfolders" the flag only when it is a boolean (else false), and
// the file is deleted (a failed deletion still delivers the values). A missing, unreadable or
// non-object file changes nothing and stays. Never throws.
void take_handoff(const std::filesystem::path& data_dir, StartupArgs& args) noexcept;

} // namespace vistaro
