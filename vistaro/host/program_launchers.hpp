#pragma once

#include "vistaro/host/child_tool_settings.hpp"
#include "vistaro/host/method_table.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vistaro {

// The main page's Tools and Help entries and the Corrupt Image Manager's hand-over to Kestrin:
// each finds its program (or the manual) now, starts or opens it without waiting and answers at
// once. Keeps no state but its settings. Safe from any thread.
class ProgramLaunchers {
public:
    // Makes the launchers with the real settings.
    ProgramLaunchers();

    // Replaces the search places and the starters (before the page can call).
    void set_settings(ChildToolSettings settings);

    // Adds "launch_tool", "launch_kestrin" and "open_manual" to `methods`.
    void add_methods(MethodTable& methods);

    // Starts the program of the Tools key `tool` ("ortelo", "vistaro", "sync", "ravelle") without
    // arguments; returns {"ok": true} or an error record.
    nlohmann::ordered_json launch_tool(const std::string& tool) const;

    // Writes `filepaths` to a new private list file and starts Kestrin with "--filelist" and the
    // file's path; returns {"ok": true} or an error record. The file stays for Kestrin to read;
    // it is removed when nothing was started.
    nlohmann::ordered_json launch_kestrin(const std::vector<std::string>& filepaths) const;

    // Opens the user manual (the program folder's, else the install folder's) with the default
    // application; returns {"ok": true}, or the not-found error record. Throws std::runtime_error
    // with suite::manual_not_opened_text (the system's text and the manual's path) when no program
    // could open it.
    nlohmann::ordered_json open_manual() const;

private:

    ChildToolSettingsHolder settings_;
};

// Returns the content of Kestrin's list file: the paths in order as UTF-8 without a byte-order
// mark, CR LF between them and none after the last.
[[nodiscard]] std::string kestrin_list_text(const std::vector<std::string>& filepaths);

} // namespace vistaro
