/*
 * Returns a closure that refers to the interpreter, owns a copy of the parent string and builds a
 * new window for each request.
 */
#include "ortelo/ui/ai_window/ai_window_factory.hpp"

#include <memory>

#include "ortelo/ui/ai_window/ai_analysis_window.hpp"

namespace ortelo::ui {

AiWindowFactory make_ai_window_factory(tk::Interp& interp, std::string parent)
{
    return [&interp, parent = std::move(parent)](const AiWindowRequest& request) -> std::shared_ptr<AiWindowView> {
        return std::make_shared<AIAnalysisWindow>(interp, parent, request);
    };
}

} // namespace ortelo::ui
