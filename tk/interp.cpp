#include "tk/interp.hpp"

#include "tk/tcl_library.hpp"

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tk {

namespace {

struct CommandRecord {
    Interp::Callback fn;
    std::shared_ptr<const ErrorSink> errors;
    std::string name;
};

// run_command --
//   Called by Tcl when a command made by Interp::command is invoked (from a widget's -command,
//   a binding, or a call).
// Results: always TCL_OK, with the result the body set ("" by default): a body that throws does
//   not become a Tcl error, which would stop the calling script halfway.
// Side effects: runs the body; what it throws goes to the error sink, named after the command.
int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept
{
    auto* record = static_cast<CommandRecord*>(data);
    Tcl_ResetResult(interp);
    const CommandArgs args(interp, objc, objv);
    record->errors->guard(record->name, [&] { record->fn(args); });
    return TCL_OK;
}

// delete_command_record --
//   Called by Tcl when a command made by Interp::command is deleted: by delete_command, with
//   its owner window, or with the interpreter.
// Results: none.
// Side effects: frees the command's record and with it the body's closure.
void delete_command_record(ClientData data) noexcept
{
    delete static_cast<CommandRecord*>(data);  // NOLINT: released from a unique_ptr in command()
}

bool is_event_field(std::string_view field) noexcept
{
    return field.size() == 2 && field[0] == '%' && field[1] != '%' &&
           ((field[1] >= 'a' && field[1] <= 'z') || (field[1] >= 'A' && field[1] <= 'Z') || field[1] == '#');
}

} // namespace

struct Interp::DestroyRecord {
    Interp* owner_interp;
    DestroyHandlerId id;
    Tk_Window window;
    std::function<void()> fn;
};

// Interp::on_structure_event --
//   Called by Tk for every structure event of a window that has destroy handlers; acts on
//   DestroyNotify only, once per handler.
// Results: none.
// Side effects: removes the handler from the window and from the interpreter's list, runs its
//   closure (reporting what it throws) and frees the record.
void Interp::on_structure_event(ClientData data, XEvent* event) noexcept
{
    if (event->type != DestroyNotify) {
        return;
    }
    std::unique_ptr<DestroyRecord> record(static_cast<DestroyRecord*>(data));
    Tk_DeleteEventHandler(record->window, StructureNotifyMask, &Interp::on_structure_event, data);
    record->owner_interp->destroy_handlers_.erase(record->id);
    record->owner_interp->errors_->guard("destroy handler", record->fn);
}

struct Interp::Timer {
    Interp* owner_interp;
    TimerId id;
    Tcl_TimerToken token;
    std::optional<Liveness> owner;
    std::function<void()> fn;
};

Interp::Interp() : errors_(std::make_shared<ErrorSink>())
{
    start_tcl_library();
    interp_ = Tcl_CreateInterp();
    if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
        std::string message = "Tk could not start: " + Obj::result(interp_).str();
        Tcl_DeleteInterp(interp_);
        throw TclError(message);
    }
    channel_ = std::make_shared<PostChannel>(errors_);
    // Background errors (a failing Tcl-side callback) are reported like C++ ones, never as a dialog.
    const std::string handler = command([this](const CommandArgs& args) {
        errors_->report("Tcl background error: " + (args.size() > 0 ? args.str(0) : std::string{}));
    });
    call({"interp", "bgerror", "", handler});
}

Interp::~Interp()
{
    channel_->close();
    for (auto& [id, timer] : timers_) {
        Tcl_DeleteTimerHandler(timer->token);
    }
    timers_.clear();
    // Destroying "." first runs every destroy handler while the interpreter is whole.
    if (Tk_MainWindow(interp_) != nullptr) {
        Tk_DestroyWindow(Tk_MainWindow(interp_));
    }
    Tcl_DeleteInterp(interp_);
}

Obj Interp::evaluate(int count, Tcl_Obj* const* words)
{
    if (Tcl_EvalObjv(interp_, count, words, TCL_EVAL_GLOBAL) != TCL_OK) {
        throw TclError(Obj::result(interp_).str());
    }
    return Obj(Tcl_GetObjResult(interp_));
}

Obj Interp::call_obj(std::initializer_list<Obj> words)
{
    std::vector<Tcl_Obj*> raw;
    raw.reserve(words.size());
    for (const Obj& word : words) {
        raw.push_back(word.get());
    }
    return evaluate(static_cast<int>(raw.size()), raw.data());
}

Obj Interp::call_obj(const std::vector<Obj>& words)
{
    std::vector<Tcl_Obj*> raw;
    raw.reserve(words.size());
    for (const Obj& word : words) {
        raw.push_back(word.get());
    }
    return evaluate(static_cast<int>(raw.size()), raw.data());
}

std::string Interp::call(std::initializer_list<Obj> words)
{
    return call_obj(words).str();
}

std::string Interp::call(const std::vector<Obj>& words)
{
    return call_obj(words).str();
}

std::string Interp::command(Callback fn)
{
    std::string name = unique_name("::tkb_cmd");
    auto record = std::make_unique<CommandRecord>(CommandRecord{std::move(fn), errors_, name});
    Tcl_CreateObjCommand(interp_, name.c_str(), &run_command, record.get(), &delete_command_record);
    record.release();
    return name;
}

std::string Interp::command(std::function<void()> fn)
{
    return command([body = std::move(fn)](const CommandArgs&) { body(); });
}

std::string Interp::command(std::string_view owner, Callback fn)
{
    Tk_Window owner_window = window(owner);
    std::string name = command(std::move(fn));
    add_destroy_handler(owner_window, [this, name] { delete_command(name); });
    return name;
}

std::string Interp::command(std::string_view owner, std::function<void()> fn)
{
    return command(owner, [body = std::move(fn)](const CommandArgs&) { body(); });
}

void Interp::delete_command(const std::string& name) noexcept
{
    Tcl_DeleteCommand(interp_, name.c_str());
}

void Interp::bind(std::string_view tag, std::string_view sequence, std::string_view command_name,
                  std::initializer_list<std::string_view> fields, bool add)
{
    // The script holds only a command name made here and % codes checked here: no data, so Tk's
    // % substitution cannot change it.
    if (command_name.find_first_of("% \t\n;[]{}$\"\\") != std::string_view::npos) {
        throw std::invalid_argument("not a command name made by Interp::command");
    }
    std::string script(add ? "+" : "");
    script += command_name;
    for (std::string_view field : fields) {
        if (!is_event_field(field)) {
            throw std::invalid_argument("not an event field: " + std::string(field));
        }
        script += ' ';
        script += field;
    }
    call({"bind", tag, sequence, script});
}

std::string Interp::on_event(std::string_view window, std::string_view sequence, Callback fn,
                             std::initializer_list<std::string_view> fields, bool add)
{
    const std::string name = command(window, std::move(fn));
    try {
        bind(window, sequence, name, fields, add);
    } catch (...) {
        delete_command(name);
        throw;
    }
    return name;
}

Interp::TimerId Interp::after(std::chrono::milliseconds delay, std::function<void()> fn)
{
    const TimerId id = next_timer_++;
    auto timer = std::make_unique<Timer>(Timer{this, id, nullptr, std::nullopt, std::move(fn)});
    const auto ms = delay.count() < 0 ? 0 : static_cast<int>(std::min<long long>(delay.count(), INT_MAX));
    timer->token = Tcl_CreateTimerHandler(ms, &Interp::fire_timer, timer.get());
    timers_.emplace(id, std::move(timer));
    return id;
}

Interp::TimerId Interp::after(std::chrono::milliseconds delay, const Liveness& owner, std::function<void()> fn)
{
    const TimerId id = after(delay, std::move(fn));
    timers_.at(id)->owner = owner;
    return id;
}

// Interp::fire_timer --
//   Called by Tcl when a timer made by Interp::after is due.
// Results: none.
// Side effects: forgets the timer, then runs its closure unless its owner has ended; what the
//   closure throws goes to the error sink.
void Interp::fire_timer(ClientData data) noexcept
{
    auto* timer = static_cast<Timer*>(data);
    Interp& self = *timer->owner_interp;
    auto found = self.timers_.find(timer->id);
    if (found == self.timers_.end()) {
        return;
    }
    std::unique_ptr<Timer> fired = std::move(found->second);
    self.timers_.erase(found);
    if (fired->owner && !fired->owner->alive()) {
        return;
    }
    self.errors_->guard("timer", fired->fn);
}

void Interp::cancel_after(TimerId id) noexcept
{
    auto found = timers_.find(id);
    if (found == timers_.end()) {
        return;
    }
    Tcl_DeleteTimerHandler(found->second->token);
    timers_.erase(found);
}

Tk_Window Interp::window(std::string_view path)
{
    Tk_Window main = Tk_MainWindow(interp_);
    if (main == nullptr) {
        throw TclError("the Tk application is gone");
    }
    const Obj name(path);
    Tk_Window found = Tk_NameToWindow(interp_, Tcl_GetString(name.get()), main);
    if (found == nullptr) {
        throw TclError(Obj::result(interp_).str());
    }
    return found;
}

bool Interp::exists(std::string_view path)
{
    // Once "." is destroyed Tk refuses every winfo: no window of the application exists then.
    if (Tk_MainWindow(interp_) == nullptr) {
        return false;
    }
    return call({"winfo", "exists", path}) == "1";
}

Interp::DestroyHandlerId Interp::add_destroy_handler(Tk_Window target, std::function<void()> fn)
{
    const DestroyHandlerId id = next_destroy_handler_++;
    auto record = std::make_unique<DestroyRecord>(DestroyRecord{this, id, target, std::move(fn)});
    destroy_handlers_.emplace(id, record.get());
    Tk_CreateEventHandler(target, StructureNotifyMask, &Interp::on_structure_event, record.release());
    return id;
}

Interp::DestroyHandlerId Interp::on_destroy(std::string_view path, std::function<void()> fn)
{
    return add_destroy_handler(window(path), std::move(fn));
}

void Interp::drop_destroy_handler(DestroyHandlerId id) noexcept
{
    auto found = destroy_handlers_.find(id);
    if (found == destroy_handlers_.end()) {
        return;
    }
    std::unique_ptr<DestroyRecord> record(found->second);
    destroy_handlers_.erase(found);
    Tk_DeleteEventHandler(record->window, StructureNotifyMask, &Interp::on_structure_event, record.get());
}

Liveness Interp::liveness(std::string_view path)
{
    Liveness mark;
    on_destroy(path, [mark] { mark.end(); });
    return mark;
}

void Interp::run()
{
    quit_ = false;
    while (!quit_ && Tk_MainWindow(interp_) != nullptr) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
    }
    Tcl_ResetResult(interp_);
}

void Interp::update()
{
    call({"update"});
}

void Interp::set_error_reporter(ErrorSink::Reporter reporter)
{
    errors_->set(std::move(reporter));
}

std::string Interp::unique_name(std::string_view stem)
{
    return std::string(stem) + std::to_string(next_name_++);
}

} // namespace tk
