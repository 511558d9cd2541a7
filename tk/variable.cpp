#include "tk/variable.hpp"

#include <utility>
#include <vector>

namespace tk {

struct Variable::Trace {
    std::vector<std::function<void()>> listeners;
    const ErrorSink* errors;
    bool installed = false;
};

namespace {

constexpr int TRACE_FLAGS = TCL_TRACE_WRITES | TCL_GLOBAL_ONLY;

} // namespace

Variable::Variable(Interp& interp, const Obj& initial)
    : interp_(&interp), name_(interp.unique_name("::tkb_var")), trace_(std::make_unique<Trace>())
{
    trace_->errors = &interp.errors();
    set(initial);
}

Variable::Variable(Variable&& other) noexcept
    : interp_(other.interp_), name_(std::move(other.name_)), trace_(std::move(other.trace_))
{
    other.interp_ = nullptr;
}

Variable::~Variable()
{
    if (interp_ == nullptr) {
        return;
    }
    if (trace_->installed) {
        Tcl_UntraceVar2(interp_->raw(), name_.c_str(), nullptr, TRACE_FLAGS, &Variable::fire_trace, trace_.get());
    }
    Tcl_UnsetVar2(interp_->raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

Tcl_Obj* Variable::value() const
{
    return Tcl_GetVar2Ex(interp_->raw(), name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

std::string Variable::str() const
{
    Tcl_Obj* current = value();
    return current == nullptr ? std::string{} : Obj(current).str();
}

bool Variable::boolean() const
{
    Tcl_Obj* current = value();
    int result = 0;
    return current != nullptr && Tcl_GetBooleanFromObj(nullptr, current, &result) == TCL_OK && result != 0;
}

double Variable::number() const
{
    Tcl_Obj* current = value();
    double result = 0;
    if (current == nullptr || Tcl_GetDoubleFromObj(nullptr, current, &result) != TCL_OK) {
        return 0;
    }
    return result;
}

void Variable::set(const Obj& value)
{
    if (Tcl_SetVar2Ex(interp_->raw(), name_.c_str(), nullptr, value.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ==
        nullptr) {
        throw TclError(Obj::result(interp_->raw()).str());
    }
}

void Variable::on_write(std::function<void()> fn)
{
    if (!trace_->installed) {
        if (Tcl_TraceVar2(interp_->raw(), name_.c_str(), nullptr, TRACE_FLAGS, &Variable::fire_trace, trace_.get()) !=
            TCL_OK) {
            throw TclError(Obj::result(interp_->raw()).str());
        }
        trace_->installed = true;
    }
    trace_->listeners.push_back(std::move(fn));
}

// Variable::fire_trace --
//   Called by Tcl after each write to the variable, from C++ or from a widget.
// Results: NULL: the write stands.
// Side effects: calls every listener in the order added; what one throws goes to the error sink
//   and the others still run.
char* Variable::fire_trace(ClientData data, Tcl_Interp*, const char*, const char*, int) noexcept
{
    auto* trace = static_cast<Trace*>(data);
    // By index: a listener may add another listener.
    for (std::size_t i = 0; i < trace->listeners.size(); ++i) {
        auto listener = trace->listeners[i];
        trace->errors->guard("variable trace", listener);
    }
    return nullptr;
}

} // namespace tk
