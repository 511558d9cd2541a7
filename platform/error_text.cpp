#include "platform/error_text.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace platform {

std::string current_error_text()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string current_error_kind()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return "unknown";
    }
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name{
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free};
    return status == 0 && name ? std::string{name.get()} : std::string{type->name()};
}

std::string current_error_detail()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return current_error_kind() + ": " + error.what();
    } catch (...) {
        return "non-standard exception";
    }
}

} // namespace platform
