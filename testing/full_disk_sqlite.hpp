#pragma once

namespace testing_kit {

// Makes every SQLite connection opened while the object lives go through a layer over the
// system's own file layer that can act as a full disk: while full, every write to a database,
// its journal or its write-ahead log fails with SQLITE_FULL, which is what SQLite reports when
// the system answers ENOSPC. For tests of a full data disk where no small full file system can be
// made. Registered as SQLite's default file layer by the constructor; the connections opened
// through it must be closed before the object goes. One object at a time per process.
class FullDiskSqlite {
public:
    // Registers the layer (not full).
    FullDiskSqlite();
    FullDiskSqlite(const FullDiskSqlite&) = delete;
    FullDiskSqlite& operator=(const FullDiskSqlite&) = delete;
    // Puts the system's layer back as the default.
    ~FullDiskSqlite();

    // Makes later writes fail (true) or pass (false); safe from any thread.
    void set_full(bool full) noexcept;
};

} // namespace testing_kit
