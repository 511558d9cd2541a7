#include "tk/command_args.hpp"

#include <stdexcept>

namespace tk {

CommandArgs::CommandArgs(Tcl_Interp* interp, int objc, Tcl_Obj* const* objv) noexcept
    : interp_(interp), objc_(objc), objv_(objv)
{
}

std::size_t CommandArgs::size() const noexcept
{
    return objc_ > 1 ? static_cast<std::size_t>(objc_ - 1) : 0;
}

Tcl_Obj* CommandArgs::word(std::size_t index) const
{
    if (index >= size()) {
        throw std::out_of_range("command called with too few arguments");
    }
    return objv_[index + 1];
}

std::string CommandArgs::str(std::size_t index) const
{
    return Obj(word(index)).str();
}

Obj CommandArgs::obj(std::size_t index) const
{
    return Obj(word(index));
}

long long CommandArgs::integer(std::size_t index) const
{
    Tcl_WideInt value = 0;
    if (Tcl_GetWideIntFromObj(nullptr, word(index), &value) != TCL_OK) {
        throw std::invalid_argument("expected a whole number, got \"" + str(index) + "\"");
    }
    return static_cast<long long>(value);
}

double CommandArgs::number(std::size_t index) const
{
    double value = 0;
    if (Tcl_GetDoubleFromObj(nullptr, word(index), &value) != TCL_OK) {
        throw std::invalid_argument("expected a number, got \"" + str(index) + "\"");
    }
    return value;
}

void CommandArgs::set_result(const Obj& value) const
{
    Tcl_SetObjResult(interp_, value.get());
}

} // namespace tk
