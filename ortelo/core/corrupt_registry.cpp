#include "ortelo/core/corrupt_registry.hpp"

#include "ortelo/core/app_paths.hpp"

namespace ortelo {

suite::CorruptImageRegistry& corrupt_registry()
{
    static suite::CorruptImageRegistry registry{[] { return app_paths().CORRUPT_DB; }};
    return registry;
}

void start_corrupt_writer()
{
    corrupt_registry().start_writer();
}

void _flag_corrupt(const std::string& filepath) noexcept
{
    try {
        corrupt_registry().flag(filepath);
    } catch (...) {
        // The path is lost; the caller goes on.
    }
}

} // namespace ortelo
