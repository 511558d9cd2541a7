#include "ortelo/location/store_failure.hpp"

#include "suite/database_file_error.hpp"

namespace ortelo {

std::string location_store_failure(const std::filesystem::path& store)
{
    const suite::DatabaseFileError error = suite::current_database_error(store);
    std::string text = error.what();
    if (error.fault() == suite::DatabaseFault::damaged) {
        text += " It was left as it is, since it holds your custom places.";
    }
    return text;
}

} // namespace ortelo
