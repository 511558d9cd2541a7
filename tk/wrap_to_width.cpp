#include "tk/wrap_to_width.hpp"

#include <algorithm>

namespace tk {

void wrap_to_width(Interp& interp, const std::string& label)
{
    // When called: the label's size or place changed. Side effects: its wrap length follows its width.
    (void)interp.on_event(
        label, "<Configure>",
        [&interp, label](const CommandArgs& args) {
            long long inset = 0;
            for (const char* option : {"-borderwidth", "-padx", "-highlightthickness"}) {
                inset += 2 * std::stoll(interp.call({"winfo", "pixels", label, interp.call_obj({label, "cget", option})}));
            }
            const std::string wrap = std::to_string(std::max(1LL, args.integer(0) - inset));
            if (interp.call({label, "cget", "-wraplength"}) != wrap) {
                interp.call({label, "configure", "-wraplength", wrap});
            }
        },
        {"%w"});
}

} // namespace tk
