#include "ortelo/core/failure_text.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ortelo {
namespace {

// Returns the readable name of a type from its mangled name.
std::string type_name(const char* mangled)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name{abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                           &std::free};
    return status == 0 && name ? std::string{name.get()} : std::string{mangled};
}

} // namespace

FailureText describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return {error.what(), type_name(typeid(error).name())};
    } catch (...) {
        const auto* type = abi::__cxa_current_exception_type();
        return {"unknown error", type ? type_name(type->name()) : std::string{"unknown"}};
    }
}

} // namespace ortelo
