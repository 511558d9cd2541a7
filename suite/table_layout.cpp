#include "suite/table_layout.hpp"

#include "suite/database_file_error.hpp"

#include <SQLiteCpp/Statement.h>

#include <string>

namespace suite {

void require_columns(SQLite::Database& db, std::string_view table, std::span<const ColumnRule> columns,
                     MissingColumns missing)
{
    SQLite::Statement query{db, "SELECT name, pk FROM pragma_table_info(?)"};
    query.bind(1, std::string{table});
    for (const ColumnRule& rule : columns) {
        const bool found = query.executeStep();
        if (!found && missing == MissingColumns::allowed) {
            return;
        }
        if (!found || query.getColumn(0).getString() != rule.name || query.getColumn(1).getInt() != rule.key_position) {
            throw WrongSchemaError{"the table " + std::string{table} + " has no column " + std::string{rule.name} +
                                   (rule.key_position != 0 ? " in its key" : "") + " in its place"};
        }
    }
}

} // namespace suite
