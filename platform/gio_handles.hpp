#pragma once

#include <memory>

#include <gio/gio.h>

namespace platform {

// Frees a GLib string.
struct GFreeDeleter {
    void operator()(char* text) const noexcept { g_free(text); }
};
// A GLib string owned by its holder.
using GText = std::unique_ptr<char, GFreeDeleter>;

// Frees a GLib error.
struct GErrorDeleter {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
// A GLib error owned by its holder.
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Drops one reference of a GObject.
struct GObjectDeleter {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
// A GObject reference owned by its holder.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// Drops one reference of a GVariant.
struct GVariantDeleter {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
// A GVariant reference owned by its holder.
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

} // namespace platform
