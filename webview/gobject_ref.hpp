#pragma once

#include <glib-object.h>

#include <utility>

namespace webview {

// One owned reference to a GObject, dropped with g_object_unref when the holder goes.
template <typename T>
class GObjectRef {
public:
    GObjectRef() noexcept = default;
    // Takes over a reference the caller owns (a "transfer full" result); null is allowed.
    explicit GObjectRef(T* owned) noexcept : object_{owned} {}
    GObjectRef(const GObjectRef& other) noexcept : object_{other.object_}
    {
        if (object_ != nullptr)
            g_object_ref(object_);
    }
    GObjectRef(GObjectRef&& other) noexcept : object_{std::exchange(other.object_, nullptr)} {}
    GObjectRef& operator=(GObjectRef other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef()
    {
        if (object_ != nullptr)
            g_object_unref(object_);
    }

    // Returns the object, still owned here; null when empty.
    [[nodiscard]] T* get() const noexcept { return object_; }

private:
    T* object_ = nullptr;
};

} // namespace webview
