#include "tk/theme.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/fonts.hpp"

namespace tk {

namespace {

using Option = std::pair<std::string_view, Obj>;

void configure(Interp& interp, std::string_view style, std::initializer_list<Option> options)
{
    std::vector<Obj> words{"ttk::style", "configure", style};
    for (const auto& [name, value] : options) {
        words.emplace_back(name);
        words.push_back(value);
    }
    interp.call(words);
}

// Sets state-dependent values: each option gets a flat list of state specs and values.
void map_states(Interp& interp, std::string_view style, std::initializer_list<std::pair<std::string_view, Obj>> options)
{
    std::vector<Obj> words{"ttk::style", "map", style};
    for (const auto& [name, value] : options) {
        words.emplace_back(name);
        words.push_back(value);
    }
    interp.call(words);
}

void set_named_fonts(Interp& interp)
{
    const std::initializer_list<std::pair<std::string_view, std::pair<std::string_view, Weight>>> fonts{
        {"TkDefaultFont", {UI_FAMILY, Weight::normal}},  {"TkTextFont", {UI_FAMILY, Weight::normal}},
        {"TkMenuFont", {UI_FAMILY, Weight::normal}},     {"TkHeadingFont", {UI_FAMILY, Weight::bold}},
        {"TkCaptionFont", {UI_FAMILY, Weight::bold}},    {"TkSmallCaptionFont", {UI_FAMILY, Weight::normal}},
        {"TkIconFont", {UI_FAMILY, Weight::normal}},     {"TkTooltipFont", {UI_FAMILY, Weight::normal}},
        {"TkFixedFont", {MONO_FAMILY, Weight::normal}},
    };
    for (const auto& [name, spec] : fonts) {
        interp.call({"font", "configure", name, "-family", spec.first, "-size", 9, "-weight",
                     spec.second == Weight::bold ? "bold" : "normal"});
    }
}

} // namespace

void apply_light_theme(Interp& interp, const Palette& p)
{
    set_named_fonts(interp);
    const auto themes = interp.call_obj({"ttk::style", "theme", "names"}).elements();
    const bool known = std::find(themes.begin(), themes.end(), LIGHT_THEME) != themes.end();
    if (!known) {
        interp.call({"ttk::style", "theme", "create", LIGHT_THEME, "-parent", "clam"});
    }
    interp.call({"ttk::style", "theme", "use", LIGHT_THEME});

    const Obj white("#ffffff");
    configure(interp, ".",
              {{"-background", p.bg},
               {"-foreground", p.text},
               {"-bordercolor", p.border},
               {"-darkcolor", p.border},
               {"-lightcolor", p.surface},
               {"-troughcolor", p.border},
               {"-selectbackground", p.accent},
               {"-selectforeground", white},
               {"-fieldbackground", p.input_bg},
               {"-insertcolor", p.text},
               {"-focuscolor", p.accent},
               {"-arrowcolor", p.text_dim},
               {"-font", "TkDefaultFont"}});
    map_states(interp, ".",
        {{"-foreground", Obj::list({"disabled", p.text_dim})},
         {"-background", Obj::list({"disabled", p.bg})}});

    configure(interp, "TFrame", {{"-background", p.bg}});
    configure(interp, "TLabel", {{"-background", p.bg}, {"-foreground", p.text}});
    configure(interp, "TLabelframe", {{"-background", p.bg}, {"-bordercolor", p.border}});
    configure(interp, "TLabelframe.Label", {{"-background", p.bg}, {"-foreground", p.text_dim}});
    configure(interp, "TSeparator", {{"-background", p.border}});

    configure(interp, "TButton",
              {{"-background", p.surface},
               {"-foreground", p.text},
               {"-bordercolor", p.border},
               {"-lightcolor", p.surface},
               {"-darkcolor", p.surface},
               {"-padding", Obj::list({12, 4})},
               {"-anchor", "center"}});
    map_states(interp, "TButton",
        {{"-background", Obj::list({"pressed", p.border, "active", p.input_bg, "disabled", p.bg})},
         {"-lightcolor", Obj::list({"pressed", p.border, "active", p.input_bg})},
         {"-darkcolor", Obj::list({"pressed", p.border, "active", p.input_bg})},
         {"-bordercolor", Obj::list({"focus", p.accent})}});

    configure(interp, ACCENT_BUTTON,
              {{"-background", p.accent},
               {"-foreground", white},
               {"-bordercolor", p.accent},
               {"-lightcolor", p.accent},
               {"-darkcolor", p.accent},
               {"-focuscolor", white},
               {"-padding", Obj::list({12, 4})},
               {"-font", font("Segoe UI", 9, Weight::bold)}});
    map_states(interp, ACCENT_BUTTON,
        {{"-background", Obj::list({"disabled", p.border, "pressed", p.accent, "active", p.accent_hover})},
         {"-lightcolor", Obj::list({"disabled", p.border, "pressed", p.accent, "active", p.accent_hover})},
         {"-darkcolor", Obj::list({"disabled", p.border, "pressed", p.accent, "active", p.accent_hover})},
         {"-bordercolor", Obj::list({"disabled", p.border, "active", p.accent_hover})},
         {"-foreground", Obj::list({"disabled", p.text_dim})}});

    for (const char* style : {"TCheckbutton", "TRadiobutton"}) {
        configure(interp, style,
                  {{"-background", p.surface},
                   {"-foreground", p.text},
                   {"-indicatorbackground", p.input_bg},
                   {"-indicatorforeground", white},
                   {"-upperbordercolor", p.border},
                   {"-lowerbordercolor", p.border},
                   {"-padding", 2}});
        map_states(interp, style,
            {{"-background", Obj::list({"active", p.surface})},
             {"-indicatorbackground",
              Obj::list({"disabled", p.bg, "pressed", p.accent_hover, "selected", p.accent})},
             {"-foreground", Obj::list({"disabled", p.text_dim})}});
    }

    for (const char* style : {"TEntry", "TCombobox", "TSpinbox"}) {
        configure(interp, style,
                  {{"-fieldbackground", p.input_bg},
                   {"-foreground", p.text},
                   {"-background", p.surface},
                   {"-bordercolor", p.border},
                   {"-lightcolor", p.input_bg},
                   {"-darkcolor", p.input_bg},
                   {"-insertcolor", p.text},
                   {"-arrowcolor", p.text_dim},
                   {"-padding", 3}});
        map_states(interp, style,
            {{"-bordercolor", Obj::list({"focus", p.accent})},
             {"-lightcolor", Obj::list({"focus", p.input_bg})},
             {"-fieldbackground", Obj::list({"readonly", p.input_bg, "disabled", p.bg})},
             {"-foreground", Obj::list({"disabled", p.text_dim})}});
    }

    configure(interp, "TProgressbar",
              {{"-background", p.accent},
               {"-troughcolor", p.border},
               {"-bordercolor", p.border},
               {"-lightcolor", p.accent},
               {"-darkcolor", p.accent}});

    configure(interp, "TScrollbar",
              {{"-background", p.surface},
               {"-troughcolor", p.log_bg},
               {"-bordercolor", p.border},
               {"-lightcolor", p.surface},
               {"-darkcolor", p.surface},
               {"-arrowcolor", p.text_dim},
               {"-gripcount", 0}});
    map_states(interp, "TScrollbar", {{"-background", Obj::list({"active", p.input_bg, "pressed", p.border})}});

    configure(interp, "TScale", {{"-background", p.accent}, {"-troughcolor", p.border}, {"-bordercolor", p.border}});

    configure(interp, "TNotebook", {{"-background", p.bg}, {"-bordercolor", p.border}, {"-tabmargins", Obj::list({2, 4, 2, 0})}});
    configure(interp, "TNotebook.Tab",
              {{"-background", p.bg},
               {"-foreground", p.text_dim},
               {"-bordercolor", p.border},
               {"-lightcolor", p.bg},
               {"-padding", Obj::list({12, 5})}});
    map_states(interp, "TNotebook.Tab",
        {{"-background", Obj::list({"selected", p.surface, "active", p.input_bg})},
         {"-lightcolor", Obj::list({"selected", p.surface})},
         {"-foreground", Obj::list({"selected", p.accent})}});

    configure(interp, "Treeview",
              {{"-background", p.log_bg},
               {"-fieldbackground", p.log_bg},
               {"-foreground", p.text},
               {"-bordercolor", p.border}});
    map_states(interp, "Treeview",
        {{"-background", Obj::list({"selected", p.accent})}, {"-foreground", Obj::list({"selected", white})}});
    configure(interp, "Treeview.Heading",
              {{"-background", p.surface}, {"-foreground", p.text_dim}, {"-bordercolor", p.border}});
}

} // namespace tk
