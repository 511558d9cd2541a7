#pragma once

namespace vistaro {

// The widths a thumbnail is served and stored at; the page takes its rung by the same rule.
inline constexpr int THUMB_RUNGS[] = {300, 600, 1200};

// Asked widths above this are served as asked (the page never asks for them).
inline constexpr int THUMB_LADDER_TOP = 1600;

// Returns the width served for an asked width: the smallest of 300, 600 and 1200 that is at least
// three quarters of `asked`, so Tagmend's 300 and 600 files answer most requests; `asked` itself
// when it is above 1600 or below 1 (the route refuses those).
[[nodiscard]] constexpr int thumb_rung(int asked) noexcept
{
    if (asked < 1 || asked > THUMB_LADDER_TOP)
        return asked;
    for (const int rung : THUMB_RUNGS)
        if (4LL * rung >= 3LL * asked)
            return rung;
    return asked;
}

} // namespace vistaro
