#pragma once

#include "suite/corrupt_image_registry.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

namespace vistaro {

// The photo browser's one corrupt-image store (corrupt_images.db): made on the first get(),
// under a lock, so threads that ask at once share one store; a get() that fails leaves none
// made and the next get() tries again. The registry's writer adds through it; the corrupt-image
// manager lists and deletes through its connection and lock.
class CorruptImageDB {
public:
    // Makes the holder of the store in `db_file`; nothing is opened here.
    explicit CorruptImageDB(std::filesystem::path db_file);
    CorruptImageDB(const CorruptImageDB&) = delete;
    CorruptImageDB& operator=(const CorruptImageDB&) = delete;

    // Returns the store, opening it (and creating its table) on first use. Throws
    // SQLite::Exception or std::filesystem::filesystem_error when it cannot be opened.
    [[nodiscard]] suite::CorruptImageStore& get();

private:
    std::filesystem::path db_file_;
    std::mutex lock_;                                  // guards the making of instance_
    std::unique_ptr<suite::CorruptImageStore> instance_; // none until a get() succeeded
};

} // namespace vistaro
