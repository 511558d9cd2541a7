#include "platform/file_manager.hpp"

#include "platform/default_application.hpp"
#include "platform/gio_handles.hpp"

#include <string>

namespace platform {

namespace {

// Asks the session bus's file manager to show `uri` selected; returns whether it took the request.
bool show_items(const std::string& uri)
{
    GError* raw_error = nullptr;
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!bus) {
        return false;
    }
    const char* uris[] = {uri.c_str(), nullptr};
    raw_error = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(FILE_MANAGER_TIMEOUT.count()), nullptr, &raw_error));
    error.reset(raw_error);
    return reply != nullptr;
}

} // namespace

LaunchResult reveal_in_file_manager(const std::filesystem::path& path)
{
    if (!path.is_absolute()) {
        return LaunchResult{false, "cannot show " + path.string() + ": not an absolute path"};
    }
    GError* raw_error = nullptr;
    const GText uri(g_filename_to_uri(path.c_str(), nullptr, &raw_error));
    const GErrorPtr error(raw_error);
    if (uri && show_items(uri.get())) {
        return LaunchResult{true, {}};
    }
    return open_with_default_application(path.parent_path().string());
}

} // namespace platform
