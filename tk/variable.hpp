#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tk/interp.hpp"
#include "tk/obj.hpp"

namespace tk {

// A global Tcl variable for -variable and -textvariable options, read and written from C++, with
// optional write traces. Must not outlive its Interp; unset when destroyed.
class Variable {
public:
    // Makes a new variable with a fresh name, set to `initial`.
    Variable(Interp& interp, const Obj& initial);
    // Removes the traces and unsets the variable.
    ~Variable();

    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    // Takes over the variable and its traces; the source is left empty.
    Variable(Variable&& other) noexcept;
    Variable& operator=(Variable&&) = delete;

    // Returns the variable's global name, for widget options.
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // Returns the value as text ("" when unset).
    [[nodiscard]] std::string str() const;
    // Returns the value as a Tcl boolean; false when unset or not a boolean.
    [[nodiscard]] bool boolean() const;
    // Returns the value as a number; 0 when unset or not a number.
    [[nodiscard]] double number() const;
    // Sets the value (running the traces and updating the widgets that show it).
    void set(const Obj& value);

    // Calls `fn` after every write to the variable, from C++ or from a widget.
    void on_write(std::function<void()> fn);

private:
    // The listeners a write trace calls.
    struct Trace;
    // Tcl trace procedure: calls every listener, reporting what they throw.
    static char* fire_trace(ClientData data, Tcl_Interp*, const char*, const char*, int) noexcept;
    [[nodiscard]] Tcl_Obj* value() const;

    Interp* interp_;
    std::string name_;
    std::unique_ptr<Trace> trace_;
};

} // namespace tk
