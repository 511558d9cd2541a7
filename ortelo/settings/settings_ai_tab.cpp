// The AI tab: the chat service's key, endpoint, model and limits, with a connection test.

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "ortelo/core/ai_request.hpp"
#include "ortelo/core/chat_client.hpp"
#include "ortelo/core/palette.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/settings/setting_numbers.hpp"
#include "ortelo/settings/settings_dialog.hpp"
#include "platform/text.hpp"
#include "tk/fonts.hpp"
#include "tk/tool_tip.hpp"

namespace ortelo::settings {
namespace {

using tk::Obj;

// Addresses the tooltips name besides the default endpoint.
constexpr const char* PROVIDER_PLATFORM_HOST = "platform.moonshot.ai";
constexpr const char* PROVIDER_SIGN_UP = "https://platform.moonshot.ai/console/api-keys";
// These addresses are only shown as text in the endpoint's tip. A request goes to whatever the
// endpoint field holds.
constexpr const char* NVIDIA_NIM_ENDPOINT = "https://integrate.api.nvidia.com/v1";
constexpr const char* OPENROUTER_ENDPOINT = "https://openrouter.ai/api/v1";
constexpr const char* TOGETHER_ENDPOINT = "https://api.together.xyz/v1";

// Returns a Segoe UI font description as the themes map it.
Obj ui_font(int size, tk::Weight weight = tk::Weight::normal)
{
    return tk::font("Segoe UI", size, weight);
}

// Returns the trimmed answer text of a chat completion; throws ChatRequestError when the answer
// has no choices or its first choice no message text.
std::string answer_text(const nlohmann::json& answer)
{
    // For JSON that is not an object, find() returns end(), so such an answer also ends in the
    // error about missing choices.
    const auto choices = answer.find("choices");
    // The order matters: front() below needs a non-empty array.
    if (choices == answer.end() || !choices->is_array() || choices->empty()) {
        throw ChatRequestError("The AI service answered without choices");
    }
    const auto& first = choices->front();
    // Each level is checked before it is subscripted, because operator[] on a const JSON object
    // must not be given a missing key. A null content, for example, fails the last test and
    // throws.
    if (!first.is_object() || !first.contains("message") || !first["message"].is_object() ||
        !first["message"].contains("content") || !first["message"]["content"].is_string()) {
        throw ChatRequestError("The AI service answered without a message text");
    }
    return platform::trimmed(first["message"]["content"].get<std::string>());
}

} // namespace

// Loads the stored settings into Tk variables and builds the rows under ai_outer. Each field is
// tied to its variable by -textvariable, so _test_ai and _save_ai read what the user typed from
// the variables and need no widget paths. A parent widget must be made before its children, and
// the order of the pack calls sets the order on screen.
void SettingsDialog::build_ai_tab()
{
    const std::string& outer = ai_outer;
    ai_key_var.set(Obj(S.text("ai_api_key")));
    ai_ep_var.set(Obj(S.text("ai_endpoint")));
    ai_model_var.set(Obj(S.text("ai_model")));
    // The number settings go through setting_text, so a stored 1024 appears as "1024" and a stored
    // text appears unchanged.
    ai_px_var.set(Obj(setting_text(S.get("ai_max_image_px"))));
    ai_tokens_var.set(Obj(setting_text(S.get("ai_max_tokens"))));
    ai_lang_var.set(Obj(S.text("ai_language")));
    ai_agents_var.set(Obj(setting_text(S.get("ai_agents"))));

    tk_.call({"label", outer + ".title", "-text", "AI IMAGE ANALYSIS", "-font", ui_font(10, tk::Weight::bold),
              "-foreground", std::string(C_ACCENT), "-background", std::string(C_BG), "-anchor", "w"});
    tk_.call({"pack", outer + ".title", "-fill", "x"});
    tk_.call({"frame", outer + ".title_rule", "-height", 2, "-background", std::string(C_ACCENT)});
    tk_.call({"pack", outer + ".title_rule", "-fill", "x"});
    // The cent sign is written as its two UTF-8 bytes, and the literal is split after it because a
    // hex escape takes in every hex digit that follows: joined, the "2" of "2/image" would become
    // part of the escape.
    tk_.call({"label", outer + ".description", "-text",
              "Uses Kimi K2.5 vision model to identify landmarks, statues,\nbuildings, and artworks in your photos. "
              "Results are written\nto IPTC Caption and Keywords fields. Cost: ~\xC2\xA2" "2/image.",
              "-font", ui_font(9), "-foreground", std::string(C_TEXT_DIM), "-background", std::string(C_BG),
              "-justify", "left", "-anchor", "w"});
    tk_.call({"pack", outer + ".description", "-fill", "x", "-pady", Obj::list({0, 12})});

    // Makes the row frame and its label and returns the row's path, under which the caller puts
    // the input. Equal label widths make the inputs of different rows start at the same place. The
    // reference to `outer` is used only while this method runs.
    const auto field_row = [this, &outer](const std::string& name, const char* label, int label_width) {
        const std::string row = row_frame(outer + "." + name, Obj(2));
        tk_.call({"label", row + ".label", "-text", label, "-font", ui_font(9), "-foreground", std::string(C_TEXT),
                  "-background", std::string(C_BG), "-width", label_width, "-anchor", "w"});
        tk_.call({"pack", row + ".label", "-side", "left"});
        return row;
    };
    // Makes an entry on `var` in `row`, packed at the left (stretched when `stretch`), with its tip.
    const auto entry = [this](const std::string& row, const tk::Variable& var, int width, bool right, bool stretch,
                              std::string tip) {
        // The child's name is fixed, so a row can hold one entry made this way. The path is
        // returned for callers that configure the entry further, as the key row does.
        const std::string path = row + ".entry";
        tk_.call({"entry", path, "-textvariable", var.name(), "-width", width, "-font", ui_font(9), "-background",
                  std::string(C_INPUT_BG), "-foreground", std::string(C_TEXT), "-relief", "solid", "-borderwidth",
                  1, "-justify", right ? "right" : "left"});
        // A stretched entry takes the width the row has left; the others keep their width in
        // characters.
        tk_.call({"pack", path, "-side", "left", "-fill", stretch ? "x" : "none", "-expand", stretch ? 1 : 0});
        tk::ToolTip::attach(tk_, path, std::move(tip));
        return path;
    };
    // Makes a themed combobox on `var` in `row` with its choices and tip.
    const auto combo = [this](const std::string& row, const tk::Variable& var, int width, const char* state,
                              const Obj& values, std::string tip) {
        const std::string path = row + ".combo";
        // The state decides what can be entered: "normal" allows free typing beside the list,
        // "readonly" only a choice from it.
        tk_.call({"ttk::combobox", path, "-textvariable", var.name(), "-width", width, "-font", ui_font(9), "-state",
                  state, "-values", values});
        tk_.call({"pack", path, "-side", "left"});
        tk::ToolTip::attach(tk_, path, std::move(tip));
    };

    // Key.
    section_heading(outer, "key_head", "API KEY", 0, 0);
    const std::string key_row = field_row("key", "Moonshot API Key", 20);
    // The path is kept in a member because _toggle_key_visibility changes the button's text later.
    toggle_btn = key_row + ".toggle";
    tk_.call({"button", toggle_btn, "-text", "Show", "-font", ui_font(8), "-background", std::string(C_BORDER),
              "-foreground", std::string(C_TEXT), "-relief", "flat", "-borderwidth", 0, "-cursor", "hand2", "-padx",
              8, "-pady", 2, "-command", tk_.command(key_row, [this] { _toggle_key_visibility(); })});
    // The button is packed before the entry because Tk's packer hands out space in packing order:
    // the stretched entry then gets only what the button leaves.
    tk_.call({"pack", toggle_btn, "-side", "right", "-padx", Obj::list({4, 0})});
    key_entry = entry(key_row, ai_key_var, 40, false, true,
                      std::string("Your Moonshot AI API key from ") + PROVIDER_PLATFORM_HOST + ".\nSign up at " +
                          PROVIDER_SIGN_UP + " to get one.\nYou can also use NVIDIA NIM or OpenRouter endpoints.");
    // The key starts masked, which matches the button's first text, "Show". Both must change
    // together if the starting state changes.
    tk_.call({key_entry, "configure", "-show", "*"});

    // Advanced.
    section_heading(outer, "advanced_head", "ADVANCED", 16, 0);
    entry(field_row("endpoint", "API Endpoint", 20), ai_ep_var, 40, false, true,
          std::string("OpenAI-compatible API endpoint URL.\nDefault: ") + std::string(DEFAULT_AI_ENDPOINT) +
              "\nAlternatives:\n  NVIDIA NIM: " + NVIDIA_NIM_ENDPOINT + "\n  OpenRouter: " + OPENROUTER_ENDPOINT +
              "\n  Together AI: " + TOGETHER_ENDPOINT);
    entry(field_row("model", "Model name", 20), ai_model_var, 30, false, false,
          "Model identifier. Default: kimi-k2.5\nFor OpenRouter use: moonshotai/kimi-k2.5");
    entry(field_row("px", "Max image size (px)", 20), ai_px_var, 8, true, false,
          "Images are resized to this max dimension before\nsending to the AI. Smaller = cheaper, larger = more "
          "detail.\n1024 is a good balance (~\xC2\xA2" "2/image).");
    entry(field_row("tokens", "Max tokens", 20), ai_tokens_var, 8, true, false,
          "Maximum tokens for AI response.\nHigher = less chance of truncated results, but costs more.\n4096 is "
          "recommended. Minimum 1024.");
    // The list is only a set of suggestions; a typed language is saved as it stands after
    // trimming.
    combo(field_row("language", "Output language", 20), ai_lang_var, 18, "normal",
          Obj::list({"English", "Finnish", "Swedish", "Spanish", "Italian", "German", "French", "Croatian", "Estonian",
                     "Portuguese", "Japanese", "Chinese"}),
          "Language for AI-generated descriptions and keywords.\nYou can also type a custom language name.\nThis is "
          "written into the image IPTC metadata.");
    // The list has no 7 or 9, yet a stored 7 still appears, since a read-only combobox shows its
    // variable's value even when the list lacks it. _save_ai accepts it too, as it lies between 1
    // and 10.
    combo(field_row("agents", "Default agents:", 14), ai_agents_var, 5, "readonly",
          Obj::list({"1", "2", "3", "4", "5", "6", "8", "10"}),
          "Number of parallel AI agents at startup.\nMore agents = faster analysis, but too many (>6)\nmay trigger "
          "rate limits from the AI service.\nRecommended: 3-6 agents.");

    // Test connection.
    const std::string test_row = row_frame(outer + ".test", Obj::list({12, 0}));
    // The path is kept so that _test_ai can disable the button and finish_test can restore it.
    test_btn = button(test_row + ".button", "Test connection", true, ui_font(9), 14, 5, [this] { _test_ai(); });
    tk_.call({"pack", test_btn, "-side", "left"});
    tk::ToolTip::attach(tk_, test_btn, "Send a test message to verify your API key\nand endpoint are working correctly.");

    // Buttons.
    const std::string buttons = row_frame(outer + ".buttons", Obj::list({16, 0}));
    ai_save_btn = button(buttons + ".save", "Save", true, ui_font(10, tk::Weight::bold), 20, 6,
                         [this] { _save_ai(); });
    tk_.call({"pack", ai_save_btn, "-side", "left", "-padx", Obj::list({0, 8})});
    cancel_button(buttons + ".cancel", ui_font(10));
    tk_.call({"pack", buttons + ".cancel", "-side", "left"});
}

// The entry's own -show option serves as the state, so there is no separate flag to keep in step:
// "*" means masked, and an empty value shows the characters as typed.
void SettingsDialog::_toggle_key_visibility()
{
    if (tk_.call({key_entry, "cget", "-show"}) == "*") {
        tk_.call({key_entry, "configure", "-show", ""});
        tk_.call({toggle_btn, "configure", "-text", "Hide"});
    } else {
        tk_.call({key_entry, "configure", "-show", "*"});
        tk_.call({toggle_btn, "configure", "-text", "Show"});
    }
}

// Tests the values now in the fields, saved or not, and stores nothing. Only the key is checked
// beforehand; a wrong endpoint or model shows up as a failed request. The request runs on a
// worker, and finish_test reports its end.
void SettingsDialog::_test_ai()
{
    const std::string key = platform::trimmed(ai_key_var.str());
    const std::string endpoint = platform::trimmed(ai_ep_var.str());
    const std::string model = platform::trimmed(ai_model_var.str());
    if (key.empty()) {
        context_.dialogs->show_warning(dlg_path_, "No API Key", "Please enter an API key first.");
        return;
    }
    // Disabling the button keeps a second press from replacing connection_test_ while a test is
    // running.
    tk_.call({test_btn, "configure", "-state", "disabled", "-text", "Testing..."});
    const auto post = window_post();
    // The field values are captured as copies, so edits made during the test do not affect it and
    // the worker does not read Tk variables.
    connection_test_.emplace("AI connection test", [post, key, endpoint, model, policy = context_.chat_policy, this] {
        bool success = false;
        std::string text;
        try {
            const ChatClient client(key, endpoint);
            nlohmann::ordered_json body;
            body["model"] = model;
            body["messages"] = nlohmann::ordered_json::array(
                {nlohmann::ordered_json{{"role", "user"}, {"content", "Reply with just: OK"}}});
            // The prompt asks for a single word, so a very small limit is enough and keeps the
            // test cheap.
            body["max_tokens"] = 10;
            body["temperature"] = 0.1;
            // answer_text throws when the reply has no message text, so a test counts as
            // successful only once a readable answer has arrived.
            text = answer_text(client.create_completion(body, policy));
            success = true;
        } catch (const std::exception& error) {
            // An error text may repeat parts of the request, so it goes through redact_secret with
            // the key before it is shown.
            text = redact_secret(error.what(), key);
        }
        // The post runs only while the window, and with it this dialog, is still there.
        post([this, success, text = std::move(text)] { finish_test(success, text); });
    });
}

// The button is restored before either dialog opens, so it is ready again after success and
// failure alike. Its text must match the one given in build_ai_tab.
void SettingsDialog::finish_test(bool success, const std::string& text)
{
    tk_.call({test_btn, "configure", "-state", "normal", "-text", "Test connection"});
    if (success) {
        context_.dialogs->show_info(dlg_path_, "Success", "AI responded: " + text);
    } else {
        context_.dialogs->show_error(dlg_path_, "Failed", "Connection failed:\n" + text);
    }
}

// Puts the fields into the settings with defaults for unusable input, then stores them. Bad
// numbers are replaced without a message, so the saved value can differ from the typed one.
void SettingsDialog::_save_ai()
{
    S.set("ai_api_key", platform::trimmed(ai_key_var.str()));
    S.set("ai_endpoint", platform::trimmed(ai_ep_var.str()));
    S.set("ai_model", platform::trimmed(ai_model_var.str()));
    // A blank field, "abc" or "12.5" is not a whole number and gives 1024.
    S.set("ai_max_image_px", parse_whole(ai_px_var.str()).value_or(1024));
    // The default applies first and the lower bound second: "abc" gives 4096, "500" is raised to
    // 1024 and "8000" stays. The template argument is needed because the literal 1024 is an int
    // and the parsed value a 64-bit integer.
    S.set("ai_max_tokens", std::max<std::int64_t>(1024, parse_whole(ai_tokens_var.str()).value_or(4096)));
    const std::string language = platform::trimmed(ai_lang_var.str());
    // A field that is empty or holds only blanks falls back to English, so an empty language is
    // not saved.
    S.set("ai_language", language.empty() ? std::string("English") : language);
    // The result lies between 1 and 10 whatever the variable holds: "0" gives 1, "25" gives 10 and
    // an unreadable text gives 3.
    S.set("ai_agents", std::clamp<std::int64_t>(parse_whole(ai_agents_var.str()).value_or(3), 1, 10));
    // The dialog closes only when storing succeeded; otherwise it stays open with the typed values
    // still in the fields.
    if (store_settings()) {
        close();
    }
}

} // namespace ortelo::settings
