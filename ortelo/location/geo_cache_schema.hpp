#pragma once

#include <SQLiteCpp/Database.h>

namespace ortelo {

// Brings the tables and indexes of geocache.db up to date, older layouts included, in one
// transaction: on an error everything rolls back and the error propagates. A file that is
// already current is only read. The conversion of an old download table is undone on its own
// when it fails (logged), leaving the old table in use.
void set_up_geocache_schema(SQLite::Database& db);

} // namespace ortelo
