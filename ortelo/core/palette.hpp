#pragma once

#include <string_view>

namespace ortelo {

// Colour palette of every Ortelo window.
inline constexpr std::string_view C_BG = "#f4f5f7";           // window background
inline constexpr std::string_view C_SURFACE = "#ffffff";      // panels and cards
inline constexpr std::string_view C_ACCENT = "#5b52d4";       // headings, primary buttons
inline constexpr std::string_view C_ACCENT_HOVER = "#7068e0"; // accent buttons under the pointer
inline constexpr std::string_view C_TEXT = "#1a1a2e";         // main text
inline constexpr std::string_view C_TEXT_DIM = "#6b7080";     // secondary text, "info" log lines
inline constexpr std::string_view C_SUCCESS = "#1a8a52";      // "success" log lines, positive marks
inline constexpr std::string_view C_ERROR = "#d03040";        // "error" log lines, failure marks
inline constexpr std::string_view C_WARN = "#b87a00";         // "warn" log lines, waiting marks
inline constexpr std::string_view C_SKIP = "#9098a8";         // "skip" log lines
inline constexpr std::string_view C_BORDER = "#d8dce4";       // borders
inline constexpr std::string_view C_INPUT_BG = "#f0f1f4";     // entry fields
inline constexpr std::string_view C_LOG_BG = "#fafbfc";       // logs and lists

} // namespace ortelo
