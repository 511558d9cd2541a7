/*
 * Turns an absolute path or a URI into a URI and asks GIO to launch the default application for
 * it, handing GLib's error text back in the result.
 */
#include "platform/default_application.hpp"

#include "platform/gio_handles.hpp"

#include <string>

namespace platform {

namespace {

// Returns a failed result whose text names the target and ends in `reason`.
LaunchResult failed(std::string_view target, std::string_view reason)
{
    LaunchResult result;
    result.error = "cannot open " + std::string(target) + ": " + std::string(reason);
    return result;
}

} // namespace

LaunchResult open_with_default_application(std::string_view target)
{
    const std::string text(target);
    // GLib reads C strings, so an embedded NUL would silently cut the target short.
    if (text.empty() || text.find('\0') != std::string::npos) {
        return failed(target, "not a path or an address");
    }
    std::string uri;
    if (text.front() == '/') {
        GError* raw_error = nullptr;
        const GText converted(g_filename_to_uri(text.c_str(), nullptr, &raw_error));
        const GErrorPtr error(raw_error);
        if (!converted) {
            return failed(target, error ? error->message : "not a valid path");
        }
        uri = converted.get();
    } else {
        // Only the scheme is checked; "notes.txt" has none and gives null, so relative paths are
        // refused.
        const GText scheme(g_uri_parse_scheme(text.c_str()));
        if (!scheme) {
            return failed(target, "neither an absolute path nor an address");
        }
        uri = text;
    }
    GError* raw_error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error);
    // Wrapped after the call, because the call is what sets raw_error.
    const GErrorPtr error(raw_error);
    if (!launched) {
        return failed(target, error ? error->message : "no application could open it");
    }
    return LaunchResult{true, {}};
}

} // namespace platform
