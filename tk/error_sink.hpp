#pragma once

#include <functional>
#include <string_view>

namespace tk {

// Where the binding reports what a callback threw or a Tcl background error said; used only on the
// Tk thread.
class ErrorSink {
public:
    using Reporter = std::function<void(std::string_view message)>;

    // Reports to standard error until a reporter is set.
    ErrorSink() = default;

    // Replaces the reporter; an empty function restores the standard error output.
    void set(Reporter reporter);

    // Hands the message to the reporter; a reporter that throws falls back to standard error.
    void report(std::string_view message) const noexcept;

    // Runs `body`, reporting anything it throws with `where` in front; returns whether it ended normally.
    template <class Body>
    bool guard(std::string_view where, Body&& body) const noexcept
    {
        try {
            body();
            return true;
        } catch (const std::exception& error) {
            report_exception(where, error.what());
        } catch (...) {
            report_exception(where, "unknown exception");
        }
        return false;
    }

private:
    // Reports `what` with `where` in front.
    void report_exception(std::string_view where, std::string_view what) const noexcept;

    Reporter reporter_;
};

} // namespace tk
