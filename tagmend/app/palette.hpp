#pragma once

#include <string_view>

namespace tagmend {

// Colour palette of the Tagmend window and its dialogs.
inline constexpr std::string_view C_BG = "#f5f5f5";           // window, header and dialog background
inline constexpr std::string_view C_SURFACE = "#ffffff";      // folder card, tab pages and their labels
inline constexpr std::string_view C_ACCENT = "#4a90d9";       // tab captions and rules, main buttons
inline constexpr std::string_view C_ACCENT_HOVER = "#3a7bc8"; // pressed main button
inline constexpr std::string_view C_TEXT = "#1a1a2e";         // main text, log text
inline constexpr std::string_view C_TEXT_DIM = "#6b7280";     // secondary text, status lines, "dim" lines
inline constexpr std::string_view C_SUCCESS = "#2d8a4e";      // "ok" log lines
inline constexpr std::string_view C_ERROR = "#d94452";        // "err" log lines, Quit buttons, missing ExifTool
inline constexpr std::string_view C_WARN = "#e8a838";         // "warn" log lines
inline constexpr std::string_view C_BORDER = "#e0e0e0";       // borders of the folder card and logs
inline constexpr std::string_view C_LOG_BG = "#fafafa";       // background of the tab logs

} // namespace tagmend
