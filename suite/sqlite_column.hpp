#pragma once

#include <SQLiteCpp/Column.h>

#include <cstdint>
#include <optional>
#include <string>

namespace suite {

// Returns the column's text, or none for NULL.
[[nodiscard]] inline std::optional<std::string> optional_text(const SQLite::Column& column)
{
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getString();
}

// Returns the column's integer, or none for NULL.
[[nodiscard]] inline std::optional<std::int64_t> optional_integer(const SQLite::Column& column)
{
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getInt64();
}

} // namespace suite
