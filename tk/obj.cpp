#include "tk/obj.hpp"

#include <climits>
#include <utility>

namespace tk {

namespace {

Tcl_Obj* hold(Tcl_Obj* value) noexcept
{
    Tcl_IncrRefCount(value);
    return value;
}

Tcl_Obj* new_text(std::string_view text)
{
    // Tcl lengths are int; longer texts are cut at INT_MAX bytes, which no window shows.
    const auto size = text.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
    return Tcl_NewStringObj(text.data(), size);
}

} // namespace

Obj::Obj() : obj_(hold(Tcl_NewObj())) {}

Obj::Obj(std::string_view text) : obj_(hold(new_text(text))) {}

Obj::Obj(const char* text) : obj_(hold(new_text(text == nullptr ? std::string_view{} : std::string_view{text}))) {}

Obj::Obj(const std::string& text) : obj_(hold(new_text(text))) {}

Obj::Obj(int value) : obj_(hold(Tcl_NewIntObj(value))) {}

Obj::Obj(long long value) : obj_(hold(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)))) {}

Obj::Obj(double value) : obj_(hold(Tcl_NewDoubleObj(value))) {}

Obj::Obj(Tcl_Obj* value) : obj_(hold(value == nullptr ? Tcl_NewObj() : value)) {}

Obj::Obj(const Obj& other) noexcept : obj_(hold(other.obj_)) {}

Obj::Obj(Obj&& other) noexcept : obj_(hold(other.obj_)) {}

Obj& Obj::operator=(const Obj& other) noexcept
{
    Tcl_Obj* previous = obj_;
    obj_ = hold(other.obj_);
    Tcl_DecrRefCount(previous);
    return *this;
}

Obj& Obj::operator=(Obj&& other) noexcept
{
    return *this = static_cast<const Obj&>(other);
}

Obj::~Obj()
{
    Tcl_DecrRefCount(obj_);
}

Obj Obj::boolean(bool value)
{
    return Obj(Tcl_NewBooleanObj(value ? 1 : 0));
}

Obj Obj::list(std::initializer_list<Obj> items)
{
    Obj result(Tcl_NewListObj(0, nullptr));
    for (const Obj& item : items) {
        Tcl_ListObjAppendElement(nullptr, result.get(), item.get());
    }
    return result;
}

std::string Obj::str() const
{
    int length = 0;
    const char* text = Tcl_GetStringFromObj(obj_, &length);
    return std::string(text, static_cast<std::size_t>(length));
}

} // namespace tk
