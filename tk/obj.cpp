#include "tk/obj.hpp"

#include "tk/tcl_error.hpp"

#include <climits>
#include <utility>

namespace tk {

namespace {

Tcl_Obj* hold(Tcl_Obj* value) noexcept
{
    Tcl_IncrRefCount(value);
    return value;
}

// Tcl keeps NUL as the two bytes C0 80 inside its strings; a raw NUL would end C-string readers
// such as the entry widget early.
constexpr std::string_view TCL_NUL = "\xC0\x80";

Tcl_Obj* new_text(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos) {
        std::string encoded;
        encoded.reserve(text.size() + 8);
        for (char c : text) {
            if (c == '\0') {
                encoded += TCL_NUL;
            } else {
                encoded += c;
            }
        }
        return new_text(encoded);
    }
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
    std::string result(text, static_cast<std::size_t>(length));
    for (std::size_t at = result.find(TCL_NUL); at != std::string::npos; at = result.find(TCL_NUL, at + 1)) {
        result.replace(at, TCL_NUL.size(), 1, '\0');
    }
    return result;
}

std::vector<std::string> Obj::elements() const
{
    int count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, obj_, &count, &items) != TCL_OK) {
        throw TclError("not a Tcl list: " + str());
    }
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        result.push_back(Obj(items[i]).str());
    }
    return result;
}

} // namespace tk
