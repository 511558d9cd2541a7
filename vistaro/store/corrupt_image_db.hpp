#pragma once

#include "suite/corrupt_image_registry.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vistaro {

// The photo browser's one corrupt-image store (corrupt_images.db): made on the first get(),
// under a lock, so threads that ask at once share one store; a get() that fails leaves none
// made and the next get() tries again. The registry's writer adds through it; the corrupt-image
// manager lists and deletes through its connection and lock.
class CorruptImageDB {
public:
    // Receives the sentence that tells the user a damaged file was set aside. Called on the thread
    // of the get() that opened the store, or of the row that found the file damaged.
    using NoticeSink = std::function<void(const std::string& notice)>;

    // Makes the holder of the store in `db_file`; nothing is opened here.
    explicit CorruptImageDB(std::filesystem::path db_file);
    CorruptImageDB(const CorruptImageDB&) = delete;
    CorruptImageDB& operator=(const CorruptImageDB&) = delete;

    // Returns the store, opening it (and creating its table) on first use; a damaged file, found
    // then or by a later row, is set aside and made anew, and the notice sink is told. Throws suite::DatabaseFileError when the
    // store cannot be opened.
    [[nodiscard]] suite::CorruptImageStore& get();

    // Sets who is told when opening sets a damaged file aside; a notice from before is handed
    // over at once.
    void set_notice_sink(NoticeSink sink);

private:
    // Hands `notice` to the sink, or keeps it for the sink to come. Hold lock_.
    void tell(std::string notice);

    std::filesystem::path db_file_;
    std::mutex lock_;                                     // guards everything below
    std::unique_ptr<suite::CorruptImageStore> instance_;  // none until a get() succeeded
    NoticeSink sink_;                                     // empty until set
    std::optional<std::string> pending_;                  // a notice that came before the sink
};

} // namespace vistaro
