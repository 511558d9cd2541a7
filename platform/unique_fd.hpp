#pragma once

namespace platform {

// Owns one file descriptor and closes it when the object goes.
class UniqueFd {
public:
    // Holds no descriptor.
    UniqueFd() noexcept = default;
    // Takes ownership of `fd` (-1 for none).
    explicit UniqueFd(int fd) noexcept : fd_{fd} {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_{other.release()} {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    // Closes the descriptor when one is held.
    ~UniqueFd();

    // Returns the descriptor, or -1 when none is held.
    [[nodiscard]] int get() const noexcept { return fd_; }

    // Returns whether a descriptor is held.
    [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives up ownership without closing; returns the descriptor.
    int release() noexcept;

    // Closes the held descriptor (if any) and takes `fd` instead.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

} // namespace platform
