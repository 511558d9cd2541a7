#include "testing/fake_exiftool.hpp"

#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace testing_kit {

namespace {

// Returns the text as one single-quoted shell word.
std::string shell_quote(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // A single quote cannot stand inside a single-quoted shell word, so it closes the word,
        // adds an escaped quote and opens the word again: it's becomes 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

// Writes exactly these bytes to the file through a temporary file renamed over it;
// throws std::runtime_error on failure.
void replace_file(const std::filesystem::path& file, std::string_view bytes)
{
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a write that fails late is seen by the check
        // below, before the rename replaces the good file.
        out.close();
        if (!out) {
            throw std::runtime_error("fake exiftool: cannot write " + temporary.string());
        }
    }
    // The temporary file lies in the same folder, so the rename swaps the file in one step and a
    // script running meanwhile reads the old content or the new, never a part.
    std::filesystem::rename(temporary, file);
}

// Returns the NUL-terminated pieces of the bytes.
std::vector<std::string> split_nul(const std::string& bytes)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Each piece ends at its NUL, so an empty argument survives as an empty string, and bytes
    // after the last NUL are dropped.
    for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        pieces.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Returns the program text; it keeps its state in `state`.
std::string script_text(const std::filesystem::path& state)
{
    // mkdir succeeds for just one of several calls running at once, so each gets its own number:
    // with 1 and 2 taken, the next call becomes 3. The folder test inside the loop ends the script
    // with 99 when the state is gone, as mkdir would then fail forever. The "recorded" file comes
    // after the arguments and argument files are complete, and the answers are read only after the
    // sleep.
    return "#!/bin/sh\n"
           "# Stand-in for ExifTool written by the test kit: records the call, then answers as told.\n"
           "state=" + shell_quote(state.string()) + "\n"
           "[ -d \"$state/calls\" ] || exit 99\n"
           "n=1\n"
           "while ! mkdir \"$state/calls/$n\" 2>/dev/null; do\n"
           "  [ -d \"$state/calls\" ] || exit 99\n"
           "  n=$((n + 1))\n"
           "done\n"
           "call=\"$state/calls/$n\"\n"
           ": > \"$call/args\"\n"
           "files=0\n"
           "previous=\n"
           "for arg in \"$@\"; do\n"
           "  printf '%s\\0' \"$arg\" >> \"$call/args\"\n"
           "  if [ \"$previous\" = '-@' ]; then\n"
           "    files=$((files + 1))\n"
           "    if [ \"$arg\" = '-' ]; then\n"
           "      cat > \"$call/argfile.$files\"\n"
           "    else\n"
           "      cat -- \"$arg\" > \"$call/argfile.$files\" 2>/dev/null\n"
           "    fi\n"
           "  fi\n"
           "  previous=$arg\n"
           "done\n"
           ": > \"$call/recorded\"\n"
           "sleep \"$(cat \"$state/sleep\")\"\n"
           "cat \"$state/stdout\"\n"
           "cat \"$state/stderr\" >&2\n"
           "exit \"$(cat \"$state/exit_code\")\"\n";
}

// The shell lines that set `write` to "yes" when the call's arguments (or its argument file)
// hold "-overwrite_original", which every write of the suite passes.
constexpr const char* WRITE_CALL_TEST =
    "write=no\n"
    "previous=\n"
    "for arg in \"$@\"; do\n"
    "  [ \"$arg\" = '-overwrite_original' ] && write=yes\n"
    "  if [ \"$previous\" = '-@' ] && [ \"$arg\" != '-' ] && grep -qx -e '-overwrite_original' -- \"$arg\"; then\n"
    "    write=yes\n"
    "  fi\n"
    "  previous=$arg\n"
    "done\n";

} // namespace

// `state_` is derived from `program_`, so the members must keep their order. The path is made
// absolute because the script may be started from another working directory. The state is written
// before the program, which needs it from its first call on. Calls already recorded under the same
// name stay and are returned too.
FakeExiftool::FakeExiftool(const std::filesystem::path& folder, const std::string& name,
                           const FakeBehaviour& behaviour)
    : program_(std::filesystem::absolute(folder / name).lexically_normal()),
      state_(program_.string() + ".calls")
{
    std::filesystem::create_directories(state_ / "calls");
    set_behaviour(behaviour);
    replace_file(program_, script_text(state_));
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
}

void FakeExiftool::set_behaviour(const FakeBehaviour& behaviour) const
{
    const long long millis = std::max<long long>(0, behaviour.sleep.count());
    // The milliseconds are padded to three digits, so 1050 ms is written as "1.050" and not as
    // "1.50"; a negative wait has become zero above.
    std::string fraction = std::to_string(millis % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    replace_file(state_ / "sleep", std::to_string(millis / 1000) + "." + fraction + "\n");
    replace_file(state_ / "exit_code", std::to_string(behaviour.exit_code) + "\n");
    replace_file(state_ / "stdout", behaviour.out);
    replace_file(state_ / "stderr", behaviour.err);
}

std::vector<std::vector<std::string>> FakeExiftool::calls() const
{
    std::vector<std::vector<std::string>> all;
    for (auto& record : call_records()) {
        all.push_back(std::move(record.args));
    }
    return all;
}

std::vector<FakeCall> FakeExiftool::call_records() const
{
    std::vector<std::pair<long, std::filesystem::path>> folders;
    for (const auto& entry : std::filesystem::directory_iterator(state_ / "calls")) {
        // A call without this file is still being recorded, or was killed while it was, and is
        // left out.
        if (std::filesystem::exists(entry.path() / "recorded")) {
            folders.emplace_back(std::stol(entry.path().filename().string()), entry.path());
        }
    }
    // The numbers are compared as numbers, so call 10 comes after call 9; as text it would come
    // before call 2.
    std::sort(folders.begin(), folders.end());
    std::vector<FakeCall> records;
    for (const auto& [number, folder] : folders) {
        FakeCall call;
        call.args = split_nul(read_file(folder / "args"));
        // The script numbers argument files from 1 without gaps, so the first missing number ends
        // the list. A file the script could not read is there as an empty one.
        for (int i = 1; std::filesystem::exists(folder / ("argfile." + std::to_string(i))); ++i) {
            call.argument_files.push_back(read_file(folder / ("argfile." + std::to_string(i))));
        }
        records.push_back(std::move(call));
    }
    return records;
}

FakeExiftool make_fake_exiftool(const std::filesystem::path& folder, const std::string& name,
                                const FakeBehaviour& behaviour)
{
    return FakeExiftool(folder, name, behaviour);
}

std::filesystem::path make_killing_exiftool(const std::filesystem::path& folder, const std::string& name)
{
    // The real ExifTool runs as a child rather than through exec, so the shell is still there to
    // kill its parent, $PPID, afterwards. The kill does not depend on the exit status: a write
    // that failed ends the caller as well.
    const std::string text =
        "#!/bin/sh\n"
        "# Stand-in for ExifTool written by the test kit: the real one, then a kill after a write.\n"
        "" + shell_quote(exiftool_program().string()) + " \"$@\"\n"
        "status=$?\n" +
        std::string{WRITE_CALL_TEST} +
        "[ $write = yes ] && kill -KILL $PPID\n"
        "exit $status\n";
    return write_file(folder / name, text, 0755);
}

std::filesystem::path make_meddling_exiftool(const std::filesystem::path& folder, const std::string& name,
                                             const std::vector<std::string>& other, Meddling when)
{
    const std::string real = shell_quote(exiftool_program().string());
    std::string meddle = real;
    for (const auto& arg : other) {
        meddle += ' ' + shell_quote(arg);
    }
    meddle += " >/dev/null || exit 97\n";
    const std::string done = shell_quote((folder / (name + ".meddled")).string());
    const std::string text =
        "#!/bin/sh\n"
        "# Stand-in for ExifTool written by the test kit: the real one, and another program's write\n"
        "# beside the first write call.\n" +
        std::string{WRITE_CALL_TEST} +
        "meddle=no\n"
        "if [ $write = yes ] && [ ! -e " + done + " ]; then : > " + done + "; meddle=yes; fi\n"
        "if [ $meddle = yes ]; then\n" +
        (when == Meddling::before_the_write ? "  " + meddle : std::string{}) +
        "  " + real + " \"$@\"\n"
        "  status=$?\n" +
        (when == Meddling::after_the_write ? "  " + meddle : std::string{}) +
        "  exit $status\n"
        "fi\n"
        "exec " + real + " \"$@\"\n";
    return write_file(folder / name, text, 0755);
}

} // namespace testing_kit
