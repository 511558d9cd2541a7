#include "ortelo/location/error_text.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace ortelo {

namespace {

// Returns the printable name of the dynamic type of an error.
std::string type_name(const std::exception& error)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name{abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status),
                                                     &std::free};
    return status == 0 && name ? std::string{name.get()} : std::string{typeid(error).name()};
}

} // namespace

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

std::string current_error_detail()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return type_name(error) + ": " + error.what();
    } catch (...) {
        return "non-standard exception";
    }
}

} // namespace ortelo
