#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace pipeline_test {

// A test stand-in named "exiftool" that records each call (its arguments and the content of its
// "-@" argument files) and then runs the real /usr/bin/exiftool with the same arguments.
class RecordingExiftool {
public:
    // Writes the wrapper script into `folder`.
    explicit RecordingExiftool(const std::filesystem::path& folder)
        : program_(folder / "exiftool"), log_(folder / "exiftool-calls.log")
    {
        std::ofstream script{program_};
        script << "#!/bin/sh\n"
               << "log='" << log_.string() << "'\n"
               << "{\n"
               << "  printf 'CALL\\n'\n"
               << "  prev=''\n"
               << "  for a in \"$@\"; do\n"
               << "    printf '%s\\n' \"$a\"\n"
               << "    if [ \"$prev\" = '-@' ] && [ -f \"$a\" ]; then cat \"$a\"; printf '\\n'; fi\n"
               << "    prev=\"$a\"\n"
               << "  done\n"
               << "} >> \"$log\"\n"
               << "exec /usr/bin/exiftool \"$@\"\n";
        script.close();
        ::chmod(program_.c_str(), 0755);
    }

    // Returns the wrapper's path.
    [[nodiscard]] const std::filesystem::path& program() const noexcept { return program_; }

    // Returns every recorded call's text (arguments and argument files, one per line), in order.
    [[nodiscard]] std::vector<std::string> calls() const
    {
        std::ifstream in{log_};
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> calls;
        std::string line;
        while (std::getline(text, line)) {
            if (line == "CALL") {
                calls.emplace_back();
            } else if (!calls.empty()) {
                calls.back() += line + "\n";
            }
        }
        return calls;
    }

    // Returns the recorded calls that write (those with "-overwrite_original").
    [[nodiscard]] std::vector<std::string> write_calls() const
    {
        std::vector<std::string> writes;
        for (const auto& call : calls()) {
            if (call.find("-overwrite_original\n") != std::string::npos) {
                writes.push_back(call);
            }
        }
        return writes;
    }

    // Forgets the recorded calls.
    void clear() const { std::filesystem::remove(log_); }

private:
    std::filesystem::path program_;
    std::filesystem::path log_;
};

} // namespace pipeline_test
