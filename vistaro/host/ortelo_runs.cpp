/*
 * Runs Ortelo as a child process on one photo and turns its exit status and output into either the
 * photo's re-read record or an {"error": ...} record. Geocoding does this on the caller's thread;
 * AI analysis does it there or on a background thread, whose outcome waits in pending_ until a
 * poll collects it. The index is resolved to a path at the start and the path is compared again
 * before the re-read, since another folder may be opened while the child works. pending_lock_ is
 * held around table accesses, not while a child runs.
 */
#include "vistaro/host/ortelo_runs.hpp"

#include "platform/child_process.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"
#include "suite/config_json.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "vistaro/host/js_meta.hpp"
#include "vistaro/host/worker_turn.hpp"
#include "webview/script_literal.hpp"

#include <exception>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace vistaro {

namespace {

namespace fs = std::filesystem;
using Json = ServerHost::Json;

// Applied to Ortelo's own text before a prefix or a plain-word reason is added, so the finished
// message can be longer than this.
constexpr std::size_t ERROR_TEXT_LIMIT = 200;

// Returns the error record {"error": text}.
Json error_record(std::string text)
{
    return Json{{"error", std::move(text)}};
}

// Returns the answer of a photo whose index is outside the opened folder.
Json invalid_index()
{
    return error_record("Invalid image index");
}

// Returns the answer when the program search finds no Ortelo.
Json ortelo_not_found()
{
    return error_record("Ortelo not found. It should be in the same folder as Vistaro.");
}

// Returns whether `record` is a record of a photo: a non-empty object without an error text.
bool is_info(const Json& record)
{
    if (!record.is_object() || record.empty()) {
        return false;
    }
    const auto error = record.find("error");
    // A null or empty "error" counts as no error, so a record that carries the key without a text
    // still passes.
    return error == record.end() || error->is_null() || (error->is_string() && error->get<std::string>().empty());
}

// Returns the error text of the AI settings in `config_file`, or nothing when an AI key is set.
// The key is only tested for being non-empty; it is never copied out.
std::optional<std::string> ai_settings_error(const fs::path& config_file)
{
    std::error_code error;
    // Just a definite "not found" gets the advice to run Ortelo first; any other status, a failed
    // query included, goes on to the read below.
    if (fs::status(config_file, error).type() == fs::file_type::not_found) {
        return "No config.json found.\n\nRun Ortelo first and configure AI settings.";
    }
    const std::string unreadable = "Could not read config.json";
    const auto config = suite::read_json_object(config_file);
    if (!config) {
        return unreadable;
    }
    const auto settings = config->find("settings");
    if (settings == config->end() || settings->is_null()) {
        return "No AI API key configured.\n\nOpen Ortelo > Settings > AI tab to add your API key.";
    }
    if (!settings->is_object()) {
        return unreadable;
    }
    const auto key = settings->find("ai_api_key");
    // A key of another type has to be turned away before the emptiness test, because get_ref
    // throws when the value is not a string.
    if (key != settings->end() && !key->is_null() && !key->is_string()) {
        return unreadable;
    }
    if (key == settings->end() || key->is_null() || key->get_ref<const std::string&>().empty()) {
        return "No AI API key configured.\n\nOpen Ortelo > Settings > AI tab to add your API key.";
    }
    return std::nullopt;
}

} // namespace

std::string ortelo_error_text(const std::string& err, const std::string& out)
{
    std::string text = platform::trimmed(err);
    if (text.empty()) {
        text = platform::trimmed(out);
    }
    if (text.empty()) {
        text = "unknown error";
    }
    return platform::first_characters(text, ERROR_TEXT_LIMIT);
}

std::string plain_write_failure(const std::string& photo_path, const std::string& line)
{
    constexpr std::string_view prefix = "Write failed: ";
    if (!line.starts_with(prefix)) {
        return line;
    }
    // The reason alone, without the prefix, is handed over for explaining, and the prefix is put
    // back in front of the answer.
    return std::string{prefix} + suite::explain_refused_write(photo_path, std::string_view{line}.substr(prefix.size()));
}

std::optional<std::string> ai_failure_line(const std::string& out)
{
    std::istringstream lines{out};
    std::string line;
    while (std::getline(lines, line)) {
        // getline removes the "\n" but leaves the "\r" of a CRLF ending, which would make the
        // whole-line comparison below fail.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with("AI error: ") || line.starts_with("Write failed: ") ||
            line == "AI analysis returned no result") {
            return line;
        }
    }
    return std::nullopt;
}

OrteloRuns::OrteloRuns(OrteloRunHost host)
    : host_{std::move(host)}
{
}

void OrteloRuns::set_settings(ChildToolSettings settings)
{
    settings_.set(std::move(settings));
}

std::optional<fs::path> OrteloRuns::_find_ortelo_exe() const
{
    return settings_.get()->find(*suite::suite_program("ortelo"));
}

std::optional<std::string> OrteloRuns::path_at(long long idx) const
{
    const std::shared_ptr<ImageList> list = host_.store->current();
    if (idx < 0 || static_cast<unsigned long long>(idx) >= list->size()) {
        return std::nullopt;
    }
    return list->path(static_cast<std::size_t>(idx));
}

bool OrteloRuns::reread(long long idx, const std::string& path)
{
    const std::shared_ptr<ImageList> list = host_.store->current();
    // The path comparison catches a folder opened during the run, where the same index may be a
    // different photo. Check and read use the same list pointer, so a folder change between them
    // cannot redirect the read.
    if (idx < 0 || static_cast<unsigned long long>(idx) >= list->size() ||
        list->path(static_cast<std::size_t>(idx)) != path) {
        return false;
    }
    host_.store->read_metadata_batch(*list, static_cast<std::size_t>(idx), 1);
    return true;
}

Json OrteloRuns::run_geocode(long long idx)
{
    try {
        const auto path = path_at(idx);
        if (!path) {
            return invalid_index();
        }
        // Taken once for both the program search and the time limit, so the two belong to the same
        // settings even if set_settings runs meanwhile.
        const auto settings = settings_.get();
        const auto exe = settings->find(*suite::suite_program("ortelo"));
        if (!exe) {
            return ortelo_not_found();
        }
        const platform::ProcessResult run =
            platform::run_process({exe->string(), "--headless", "--mode", "geocode", *path}, settings->ortelo_limit);
        if (!run.started) {
            return error_record(run.error);
        }
        if (run.timed_out) {
            return error_record("Geocoding timed out (120s)");
        }
        // Whatever the run wrote is read back, also after a failure that may have written part.
        const bool read = reread(idx, *path);
        // Judged before the result of the re-read: a failed run reports its own error even when
        // the folder has changed as well.
        if (run.exit_code != 0) {
            return error_record(plain_write_failure(*path, ortelo_error_text(run.err, run.out)));
        }
        if (!read) {
            return error_record("folder no longer open");
        }
        Json info = host_.host->get_image_info(idx);
        return is_info(info) ? info : error_record("Could not read updated metadata");
    } catch (const std::exception& error) {
        return error_record(error.what());
    }
}

Json OrteloRuns::start_ai_analysis(long long idx)
{
    const auto path = path_at(idx);
    if (!path) {
        return invalid_index();
    }
    std::uint64_t run = 0;
    {
        const std::lock_guard held{pending_lock_};
        const auto entry = pending_.find(idx);
        // A repeated start for a photo whose run is under way is answered as started without a
        // second child. A finished result not yet collected, or an entry of another photo at this
        // index, is replaced by the new run.
        if (entry != pending_.end() && entry->second.status == "running" && entry->second.path == *path) {
            return Json{{"started", true}};
        }
        // The number tells this start from later ones at the same index: if run 1 is replaced by
        // run 2, the worker of run 1 finds 2 in the entry and files nothing.
        run = ++runs_;
        pending_[idx] = Pending{"running", nullptr, *path, run};
    }
    try {
        // Started after the lock is released, because the worker takes pending_lock_ itself. The
        // path is copied into the body, as the local one is gone once this method returns; "this"
        // must stay alive until the thread ends.
        host_.start_thread([this, idx, path = *path, run] { _ai_worker(idx, path, run); });
    } catch (const std::exception& error) {
        const std::lock_guard held{pending_lock_};
        const auto entry = pending_.find(idx);
        // The lock was free while the thread was being started, so the entry may already belong to
        // a newer start; just this start's own entry is removed.
        if (entry != pending_.end() && entry->second.run == run) {
            pending_.erase(entry);
        }
        return error_record(error.what());
    }
    return Json{{"started", true}};
}

Json OrteloRuns::poll_ai_result(long long idx)
{
    const auto path = path_at(idx);
    const std::lock_guard held{pending_lock_};
    const auto entry = pending_.find(idx);
    if (entry == pending_.end()) {
        return Json{{"status", "none"}};
    }
    if (!path || entry->second.path != *path) {
        // The run belongs to a photo the folder no longer has at this index.
        pending_.erase(entry);
        return Json{{"status", "none"}};
    }
    if (entry->second.status == "running") {
        return Json{{"status", "running"}};
    }
    // The record is handed out once and without the table's status added; the next poll for this
    // index answers "none" unless a new run was started.
    Json result = std::move(entry->second.result);
    pending_.erase(entry);
    return result;
}

Json OrteloRuns::run_ai_analysis_sync(long long idx)
{
    const auto path = path_at(idx);
    if (!path) {
        return invalid_index();
    }
    // Runs on the caller's thread and leaves the pending table alone. Unlike in _ai_worker, an
    // exception from run_ai passes on to the caller.
    return run_ai(idx, *path);
}

void OrteloRuns::_ai_worker(long long idx, const std::string& path, std::uint64_t run) noexcept
{
    Json result;
    // Exceptions become error records here, since one leaving this noexcept thread body would end
    // the program and the poll would have no outcome to give.
    try {
        result = run_ai(idx, path);
    } catch (const std::exception& error) {
        result = error_record(error.what());
    } catch (...) {
        result = error_record("unknown error");
    }
    try {
        std::string status = "done";
        if (!is_info(result)) {
            status = "error";
            // A result that is no object, or an empty one, has no error text to show, so it is
            // replaced by a record that does.
            if (!result.is_object() || result.empty()) {
                result = error_record("No result");
            }
        }
        const std::lock_guard held{pending_lock_};
        const auto entry = pending_.find(idx);
        // An entry of a newer start, or none (collected as another photo's), is left alone.
        if (entry != pending_.end() && entry->second.run == run) {
            entry->second.status = std::move(status);
            entry->second.result = std::move(result);
        }
    } catch (...) {
        // Nothing left to file the outcome with; the poll keeps answering "running".
    }
}

Json OrteloRuns::run_ai(long long idx, const std::string& path)
{
    // Checked before the worker turn is requested and the program searched, so a missing key is
    // answered without either.
    if (const auto error = ai_settings_error(host_.config_file)) {
        return error_record(*error);
    }
    // Lives until the function returns, so it spans the child run, the re-read and the push to the
    // main page.
    WorkerTurn turn{*host_.host, "AI analysis"};
    const auto settings = settings_.get();
    const auto exe = settings->find(*suite::suite_program("ortelo"));
    if (!exe) {
        return ortelo_not_found();
    }
    const platform::ProcessResult run =
        platform::run_process({exe->string(), "--headless", "--mode", "ai", path}, settings->ortelo_limit);
    if (!run.started) {
        return error_record(run.error);
    }
    if (run.timed_out) {
        return error_record("AI analysis timed out (120s)");
    }
    if (run.exit_code != 0) {
        return error_record("AI analysis failed: " + plain_write_failure(path, ortelo_error_text(run.err, run.out)));
    }
    // Exit status 0 does not prove success here: the output is also searched for a line that
    // reports a failure.
    if (const auto line = ai_failure_line(run.out)) {
        return error_record("AI analysis failed: " +
                            plain_write_failure(path, platform::first_characters(*line, ERROR_TEXT_LIMIT)));
    }
    if (!reread(idx, path)) {
        return error_record("folder no longer open");
    }
    Json info = host_.host->get_image_info(idx);
    if (!is_info(info)) {
        return error_record("Could not read updated metadata");
    }
    try {
        // The path is compared once more because the folder may have changed since the re-read;
        // otherwise another photo's record could be pushed under this index. A failure in this
        // block does not affect the answer, which is already in info.
        if (const auto record = host_.store->record(static_cast<std::size_t>(idx)); record && record->path == path) {
            const nlohmann::ordered_json list = nlohmann::ordered_json::array({_img_to_js(static_cast<std::size_t>(idx), *record)});
            host_.push(webview::script_call("onMetadataBatch", {list, -1}));
        }
    } catch (...) {
        // The main page keeps its record until the folder is loaded again.
    }
    return info;
}

} // namespace vistaro
