#include "platform/temp_file.hpp"

#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void throw_errno(int error, const std::string& what)
{
    throw std::system_error{error, std::generic_category(), what};
}

// Creates a new file (mode 0600, close-on-exec) named prefix + six random characters + suffix
// in `folder`; returns its open descriptor and stores its path in `path`. Throws std::system_error.
UniqueFd create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                            std::string_view suffix, std::filesystem::path& path)
{
    if (prefix.find('/') != std::string_view::npos || suffix.find('/') != std::string_view::npos) {
        throw_errno(EINVAL, "temporary file name parts must not hold '/'");
    }
    std::string name_template = (std::filesystem::absolute(folder) / "").string();
    name_template.append(prefix);
    name_template.append("XXXXXX");
    name_template.append(suffix);
    std::vector<char> buffer(name_template.begin(), name_template.end());
    buffer.push_back('\0');
    UniqueFd fd{::mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC)};
    if (!fd) {
        throw_errno(errno, "cannot create a temporary file in " + folder.string());
    }
    path = std::filesystem::path{buffer.data()};
    return fd;
}

// Writes all bytes to `fd`; throws std::system_error naming `path` on failure.
void write_or_throw(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    if (!write_all(fd, bytes)) {
        throw_errno(errno, "cannot write " + path.string());
    }
}

// Flushes `fd` to disk; throws std::system_error naming `path` on failure.
void sync_file(int fd, const std::filesystem::path& path)
{
    if (::fsync(fd) != 0) {
        throw_errno(errno, "cannot flush " + path.string());
    }
}

// Removes a file when the object goes, unless it was kept.
class RemoveUnlessKept {
public:
    // Will remove `path`.
    explicit RemoveUnlessKept(std::filesystem::path path) noexcept : path_{std::move(path)} {}
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    // Removes the file unless keep() was called.
    ~RemoveUnlessKept()
    {
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }

    // Returns the path of the file.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // Leaves the file in place when the object goes.
    void keep() noexcept { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// Flushes a folder's entries to disk; best effort, as some file systems refuse it.
void sync_folder(const std::filesystem::path& folder) noexcept
{
    const UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (fd) {
        ::fsync(fd.get());
    }
}

} // namespace

TempFile::TempFile(std::string_view prefix, std::string_view suffix)
    : TempFile(temp_folder(), prefix, suffix)
{
}

TempFile::TempFile(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix)
{
    create_unique_file(folder, prefix, suffix, path_);
}

TempFile::TempFile(TempFile&& other) noexcept : path_{other.release()} {}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
        path_ = other.release();
    }
    return *this;
}

TempFile::~TempFile()
{
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

const std::filesystem::path& TempFile::path() const noexcept
{
    return path_;
}

void TempFile::write(std::string_view bytes) const
{
    const UniqueFd fd{::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW)};
    if (!fd) {
        throw_errno(errno, "cannot open " + path_.string());
    }
    write_or_throw(fd.get(), bytes, path_);
    sync_file(fd.get(), path_);
}

std::filesystem::path TempFile::release() noexcept
{
    return std::exchange(path_, std::filesystem::path{});
}

std::filesystem::path temp_folder()
{
    if (const char* value = std::getenv("TMPDIR"); value != nullptr && value[0] == '/') {
        std::error_code error;
        if (std::filesystem::is_directory(value, error)) {
            return std::filesystem::path{value};
        }
    }
    return std::filesystem::path{"/tmp"};
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           std::filesystem::perms mode)
{
    const auto absolute_target = std::filesystem::absolute(target);
    const auto folder = absolute_target.parent_path();
    const auto name = absolute_target.filename().string();
    if (name.empty()) {
        throw_errno(EISDIR, "cannot write " + target.string() + ": no file name");
    }

    std::filesystem::path temp_path;
    UniqueFd fd = create_unique_file(folder, "." + name + ".", ".tmp", temp_path);
    // Removes the temporary file on every failure path below.
    RemoveUnlessKept temp_owner{std::move(temp_path)};
    write_or_throw(fd.get(), bytes, temp_owner.path());
    if (::fchmod(fd.get(), static_cast<mode_t>(mode) & 07777) != 0) {
        throw_errno(errno, "cannot set the mode of " + temp_owner.path().string());
    }
    sync_file(fd.get(), temp_owner.path());
    if (::close(fd.release()) != 0) {
        throw_errno(errno, "cannot write " + temp_owner.path().string());
    }
    if (::rename(temp_owner.path().c_str(), absolute_target.c_str()) != 0) {
        throw_errno(errno, "cannot replace " + target.string());
    }
    temp_owner.keep();
    sync_folder(folder);
}

} // namespace platform
