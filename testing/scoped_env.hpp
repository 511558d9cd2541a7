#pragma once

#include <optional>
#include <string>

namespace testing_kit {

// Sets one environment variable for the object's life and puts back its earlier value (or its
// absence) afterwards. Changes the process environment: only for tests that run one at a time.
class ScopedEnv {
public:
    // Sets `name` to `value`.
    ScopedEnv(std::string name, const std::string& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    // Restores the earlier value, or unsets the variable when it had none.
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_value_;
};

} // namespace testing_kit
