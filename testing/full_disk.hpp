#pragma once

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace testing_kit {

// A full disk under one folder, as SQLite meets it: while the object lives, the default SQLite
// file layer of this process is one that passes every call to the system's layer, except that
// writes to files inside `folder` fail with SQLITE_FULL, which is what SQLite makes of ENOSPC.
// Opening and reading keep working, as on a real full disk. Connections opened meanwhile use the
// object: close them before it ends. One object at a time.
class FullDisk {
public:
    // Makes the disk under `folder` full (absolute, lexically normal).
    explicit FullDisk(const std::filesystem::path& folder);
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    // Puts the system's layer back as the default.
    ~FullDisk();

    // Makes room again (true) or fills the disk again (false) without changing the layer.
    void set_room(bool room) noexcept { room_ = room; }

    // Returns how many writes failed so far.
    [[nodiscard]] int refused_writes() const noexcept { return refused_; }

    // Returns whether the file `path` lies inside the full folder. For the layer's own calls.
    [[nodiscard]] bool inside(const char* path) const noexcept;
    // Returns whether writes to files inside the folder fail now. For the layer's own calls.
    [[nodiscard]] bool full() const noexcept { return !room_; }
    // Counts one refused write. For the layer's own calls.
    void count_refusal() noexcept { ++refused_; }
    // Returns the system's layer. For the layer's own calls.
    [[nodiscard]] sqlite3_vfs* real_layer() const noexcept { return real_; }

private:
    std::string folder_;           // with a trailing separator
    sqlite3_vfs* real_ = nullptr;  // the system's layer
    sqlite3_vfs layer_{};          // this object's layer
    std::atomic<bool> room_{false};
    std::atomic<int> refused_{0};
};

} // namespace testing_kit
