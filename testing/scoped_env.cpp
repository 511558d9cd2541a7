/*
 * Saves a variable's value, overwrites it, and restores it on destruction.
 */
#include "testing/scoped_env.hpp"

#include <cstdlib>
#include <utility>

namespace testing_kit {

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
{
    // Copied into a string at once, since setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name_.c_str())) {
        old_value_ = old;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (old_value_) {
        ::setenv(name_.c_str(), old_value_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

} // namespace testing_kit
