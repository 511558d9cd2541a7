#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_kit {

// What the fake ExifTool does on every call, after recording it.
struct FakeBehaviour {
    int exit_code = 0;
    std::chrono::milliseconds sleep{0}; // wait before printing and exiting
    std::string out{};                  // printed on standard output, byte for byte
    std::string err{};                  // printed on standard error, byte for byte
};

// One recorded call of the fake ExifTool.
struct FakeCall {
    std::vector<std::string> args{};         // arguments after the program name, exact
    std::vector<std::string> argument_files{}; // content of each "-@ FILE" (standard input for "-")
};

// An executable stand-in for ExifTool: a small /bin/sh program in a folder that records
// each call's arguments exactly (NUL-separated, so line breaks survive) and answers as told.
// Its state lives beside it in "<name>.calls/". Calls are recorded before the sleep, so a
// call that was killed for taking too long is recorded too.
class FakeExiftool {
public:
    // Writes the program `folder / name` (mode 0755) and its state; throws
    // std::runtime_error when a file cannot be written.
    FakeExiftool(const std::filesystem::path& folder, const std::string& name, const FakeBehaviour& behaviour);

    // Returns the absolute path of the fake program.
    [[nodiscard]] const std::filesystem::path& program() const noexcept { return program_; }

    // Changes what later calls do (calls already running may see either behaviour).
    void set_behaviour(const FakeBehaviour& behaviour) const;

    // Returns the arguments of every recorded call, in the order the calls started.
    [[nodiscard]] std::vector<std::vector<std::string>> calls() const;

    // Returns every recorded call with the argument files it was given, in order.
    [[nodiscard]] std::vector<FakeCall> call_records() const;

private:
    std::filesystem::path program_;
    std::filesystem::path state_;
};

// Writes a fake ExifTool into the folder and returns it (see FakeExiftool).
[[nodiscard]] FakeExiftool make_fake_exiftool(const std::filesystem::path& folder,
                                              const std::string& name = "exiftool",
                                              const FakeBehaviour& behaviour = {});

// Writes an executable stand-in for ExifTool into `folder` (mode 0755) and returns its path: it
// runs the real ExifTool with the same arguments and, when the call was a write (an
// "-overwrite_original" argument on its command line or a line of its argument file), ends the
// process that started it with SIGKILL once the write is done: a program killed between its
// write and what it does next. Throws std::runtime_error when it cannot be written.
[[nodiscard]] std::filesystem::path make_killing_exiftool(const std::filesystem::path& folder,
                                                          const std::string& name = "exiftool");

// When a stand-in of make_meddling_exiftool lets another program write, seen from its caller's write.
enum class Meddling { before_the_write, after_the_write };

// Writes an executable stand-in for ExifTool into `folder` (mode 0755) and returns its path: it
// runs the real ExifTool with the same arguments and, on its first write call (told as
// make_killing_exiftool tells one), runs the real ExifTool once more with `other` as its
// arguments, just before or just after the caller's write as `when` says: another program
// writing the photo between the caller's read and its write, or right after it. Throws
// std::runtime_error when it cannot be written.
[[nodiscard]] std::filesystem::path make_meddling_exiftool(const std::filesystem::path& folder, const std::string& name,
                                                           const std::vector<std::string>& other, Meddling when);

} // namespace testing_kit
