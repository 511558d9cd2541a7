#include "tk/obj.hpp"

#include "tk/tcl_error.hpp"
#include "tk/tcl_library.hpp"

#include <algorithm>
#include <climits>
#include <utility>

namespace tk {

namespace {

Tcl_Obj* hold(Tcl_Obj* value) noexcept
{
    Tcl_IncrRefCount(value);
    return value;
}

// Text crosses into Tcl through its own "utf-8" encoding, because Tcl 8.6 keeps strings in a form
// of its own: a NUL is the two bytes C0 80 (so C-string readers such as the entry widget do not
// stop early) and a character outside the Basic Multilingual Plane is a surrogate pair of two
// three-byte sequences. Raw four-byte UTF-8 handed to Tcl comes back malformed, fails file name
// checks and can crash its case mapping. Invalid bytes in a text are read as the Latin-1
// characters of the same value (Tcl's reading), so what comes back is always valid UTF-8 text.

// Tcl's "utf-8" encoding, looked up once for the life of the process (encodings are shared by
// every thread and interpreter).
Tcl_Encoding utf8_encoding()
{
    static const Tcl_Encoding encoding = [] {
        start_tcl_library();
        return Tcl_GetEncoding(nullptr, "utf-8");
    }();
    return encoding;
}

// A Tcl dynamic string, freed on every path.
class DString {
public:
    DString() noexcept { Tcl_DStringInit(&value_); }
    DString(const DString&) = delete;
    DString& operator=(const DString&) = delete;
    ~DString() { Tcl_DStringFree(&value_); }

    // Returns the string for the conversion calls to fill.
    [[nodiscard]] Tcl_DString* get() noexcept { return &value_; }
    // Returns the bytes held.
    [[nodiscard]] std::string_view view() noexcept
    {
        return {Tcl_DStringValue(&value_), static_cast<std::size_t>(Tcl_DStringLength(&value_))};
    }

private:
    Tcl_DString value_;
};

// Returns whether every byte is ASCII other than NUL, where UTF-8 and Tcl's form are the same.
bool same_in_both_forms(std::string_view bytes) noexcept
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) - 1U < 0x7FU; });
}

// Returns a new value holding the UTF-8 text in Tcl's form.
Tcl_Obj* new_text(std::string_view text)
{
    // Tcl lengths are int; longer texts are cut at INT_MAX bytes, which no window shows.
    const auto size = text.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
    if (same_in_both_forms(text)) {
        return Tcl_NewStringObj(text.data(), size);
    }
    DString internal;
    Tcl_ExternalToUtfDString(utf8_encoding(), text.data(), size, internal.get());
    const std::string_view converted = internal.view();
    return Tcl_NewStringObj(converted.data(), static_cast<int>(converted.size()));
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

Obj Obj::list_of(const std::vector<std::string>& items)
{
    Obj result(Tcl_NewListObj(0, nullptr));
    for (const std::string& item : items) {
        Tcl_ListObjAppendElement(nullptr, result.get(), Obj(item).get());
    }
    return result;
}

Obj Obj::result(Tcl_Interp* interp)
{
    return Obj(Tcl_GetObjResult(interp));
}

std::string Obj::str() const
{
    int length = 0;
    const char* text = Tcl_GetStringFromObj(obj_, &length);
    const std::string_view internal(text, static_cast<std::size_t>(length));
    if (same_in_both_forms(internal)) {
        return std::string(internal);
    }
    DString external;
    Tcl_UtfToExternalDString(utf8_encoding(), text, length, external.get());
    return std::string(external.view());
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
