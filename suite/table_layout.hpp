#pragma once

#include <SQLiteCpp/Database.h>

#include <span>
#include <string_view>

namespace suite {

// One column a table must have, at its place.
struct ColumnRule {
    std::string_view name;  // the column's name, as created
    int key_position = 0;   // its place in the primary key, counted from 1; 0: not in the key
};

// How require_columns treats a table that lacks some of the last columns.
enum class MissingColumns {
    refused,  // every column must be there
    allowed,  // an older table that its migration completes (or no table yet, to be created) passes
};

// Checks that `table` of `db` begins with `columns`, in this order and with these primary-key
// places; columns after them are allowed (a file that a newer version extended). Reads only, so
// it can run before a migration writes anything. Throws WrongSchemaError naming the table and the
// first column that differs (also for a missing table, unless `missing` allows it),
// SQLite::Exception when the layout cannot be read.
void require_columns(SQLite::Database& db, std::string_view table, std::span<const ColumnRule> columns,
                     MissingColumns missing = MissingColumns::refused);

} // namespace suite
