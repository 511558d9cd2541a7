#include "platform/trash.hpp"

#include "platform/gio_handles.hpp"

#include <string>

namespace platform {

LaunchResult move_to_trash(const std::filesystem::path& path)
{
    if (!path.is_absolute()) {
        return LaunchResult{false, "cannot move " + path.string() + " to the trash: not an absolute path"};
    }
    const GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GError* raw_error = nullptr;
    const gboolean moved = g_file_trash(file.get(), nullptr, &raw_error);
    const GErrorPtr error(raw_error);
    if (!moved) {
        return LaunchResult{false, "cannot move " + path.string() + " to the trash: " +
                                       (error ? error->message : "the trash refused it")};
    }
    return LaunchResult{true, {}};
}

} // namespace platform
