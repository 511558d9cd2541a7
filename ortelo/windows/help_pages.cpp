/*
 * Opens the user manual or the donation address through a caller-supplied opener.
 */
#include "ortelo/windows/help_pages.hpp"

#include <system_error>

#include "suite/user_manual.hpp"

namespace ortelo::windows {

std::vector<std::filesystem::path> manual_locations(const std::filesystem::path& program_dir,
                                                    const std::filesystem::path& data_dir)
{
    // A data folder "Local/Ortelo" gives "Local/Programs/Ortelo/manual/manual.html".
    return {program_dir / "manual" / "manual.html",
            data_dir.parent_path() / "Programs" / "Ortelo" / "manual" / "manual.html"};
}

void open_manual(tk::Dialogs& dialogs, const Opener& open, const std::filesystem::path& program_dir,
                 const std::filesystem::path& data_dir)
{
    for (const auto& place : manual_locations(program_dir, data_dir)) {
        std::error_code ec;
        // The error_code overload does not throw on a filesystem error; it returns false, and the
        // next place is tried.
        if (std::filesystem::exists(place, ec)) {
            const platform::LaunchResult opened = open(place.string());
            if (!opened.started) {
                dialogs.show_error("", "Manual not opened", suite::manual_not_opened_text(place, opened.error));
            }
            // The first manual found settles the search: if it fails to open, the second place is
            // not tried.
            return;
        }
    }
    dialogs.show_info("", "Manual not found", "User manual not found.\nIt is included with the installer.");
}

void open_donate(const Opener& open, std::string_view address)
{
    (void)open(address);
}

} // namespace ortelo::windows
