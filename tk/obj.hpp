#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <tcl.h>

namespace tk {

// One Tcl value held by reference count; the unit from which argument vectors are built, so data
// always reaches Tcl as a whole word and is never parsed as script. The one place where text
// crosses between UTF-8 and Tcl's own string form: every widget text, variable, command word,
// result and dialog answer goes through it, so any valid UTF-8 text (NUL bytes, characters beyond
// the Basic Multilingual Plane such as emoji) comes back byte for byte.
class Obj {
public:
    // An empty string value.
    Obj();
    // The UTF-8 text as one value, converted to Tcl's form (invalid bytes are read as Latin-1).
    Obj(std::string_view text);
    // The text as one value.
    Obj(const char* text);
    // The text as one value.
    Obj(const std::string& text);
    // A whole number value.
    Obj(int value);
    // A whole number value.
    Obj(long long value);
    // A floating-point value.
    Obj(double value);
    // Takes a reference to an existing value (nullptr gives an empty string).
    explicit Obj(Tcl_Obj* value);

    // Copies and moves share the value (a moved-from Obj still holds it); the last holder frees it.
    Obj(const Obj& other) noexcept;
    Obj(Obj&& other) noexcept;
    Obj& operator=(const Obj& other) noexcept;
    Obj& operator=(Obj&& other) noexcept;
    ~Obj();

    // Returns a Tcl boolean value (1 or 0).
    [[nodiscard]] static Obj boolean(bool value);
    // Returns a Tcl list of the given values.
    [[nodiscard]] static Obj list(std::initializer_list<Obj> items);
    // Returns a Tcl list with one element per text, whatever the text holds.
    [[nodiscard]] static Obj list_of(const std::vector<std::string>& items);

    // Returns the interpreter's current result (the value of the last command, or its error text).
    [[nodiscard]] static Obj result(Tcl_Interp* interp);

    // Returns the value's text as UTF-8, converted back from Tcl's form (NUL bytes included).
    [[nodiscard]] std::string str() const;
    // Returns the elements of the value read as a Tcl list; throws TclError when it is not a list.
    [[nodiscard]] std::vector<std::string> elements() const;
    // Returns the held value; the reference stays with this object.
    [[nodiscard]] Tcl_Obj* get() const noexcept { return obj_; }

private:
    Tcl_Obj* obj_;
};

} // namespace tk
