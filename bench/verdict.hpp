#pragma once

// The words that end a benchmark's last line: its aim, then "met" or "missed".
namespace bench {

// Returns "met" when the aim was met, otherwise "missed".
[[nodiscard]] constexpr const char* verdict(bool met) noexcept
{
    return met ? "met" : "missed";
}

// Begins the last line of a benchmark whose figures have no aim to be judged by.
inline constexpr const char* NO_AIM = "aim: none stated";

} // namespace bench
