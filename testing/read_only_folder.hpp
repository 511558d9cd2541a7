#pragma once

#include <filesystem>
#include <string>

namespace testing_kit {

// Makes an existing folder read-only for the object's life in a way the file system enforces
// for every user: as root (whom mode bits do not stop) a read-only bind mount of the folder on
// itself; otherwise its mode bits (0555). Writing a file in it, or replacing one, fails with
// EROFS or EACCES, as in a folder on read-only media.
class ReadOnlyFolder {
public:
    // Makes `folder` read-only; available() says whether that worked.
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    // Makes the folder writable again (unmounts, or puts the mode back).
    ~ReadOnlyFolder();

    // Returns whether the folder is read-only now.
    [[nodiscard]] bool available() const noexcept { return state_ != State::none; }

    // Returns why the folder could not be made read-only ("" when it is).
    [[nodiscard]] const std::string& failure() const noexcept { return failure_; }

private:
    enum class State { none, mounted, mode };
    std::filesystem::path folder_;
    State state_ = State::none;
    std::filesystem::perms old_mode_ = std::filesystem::perms::none;
    std::string failure_;
};

} // namespace testing_kit
