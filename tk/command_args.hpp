#pragma once

#include <cstddef>
#include <string>

#include <tcl.h>

#include "tk/obj.hpp"

namespace tk {

// The words a C++ command was called with (word 0 is the command name) and its result.
class CommandArgs {
public:
    // Wraps the argument vector Tcl handed to the command.
    CommandArgs(Tcl_Interp* interp, int objc, Tcl_Obj* const* objv) noexcept;

    // Returns the number of words after the command name.
    [[nodiscard]] std::size_t size() const noexcept;
    // Returns word `index` after the command name as text; throws std::out_of_range past the end.
    [[nodiscard]] std::string str(std::size_t index) const;
    // Returns word `index` after the command name as a value; throws std::out_of_range past the end.
    [[nodiscard]] Obj obj(std::size_t index) const;
    // Returns word `index` as a whole number; throws std::out_of_range or std::invalid_argument.
    [[nodiscard]] long long integer(std::size_t index) const;
    // Returns word `index` as a floating-point number; throws std::out_of_range or std::invalid_argument.
    [[nodiscard]] double number(std::size_t index) const;
    // Sets the value the command returns to its Tcl caller.
    void set_result(const Obj& value) const;

private:
    // Returns word `index` after the command name; throws std::out_of_range past the end.
    [[nodiscard]] Tcl_Obj* word(std::size_t index) const;

    Tcl_Interp* interp_;
    int objc_;
    Tcl_Obj* const* objv_;
};

} // namespace tk
