#pragma once

#include <string>
#include <vector>

namespace vistaro {

// Returns the keywords a photo holding `now` gets from a save whose page showed the list `shown`
// and asks for `edited`: every keyword of `shown` that `edited` lacks is taken out (each copy of
// it), every keyword of `edited` that `shown` lacks is added at the end unless the photo holds it
// already, and every other keyword of `now` stays as and where it is. Keywords compare exactly.
[[nodiscard]] std::vector<std::string> apply_keyword_edits(const std::vector<std::string>& now,
                                                           const std::vector<std::string>& shown,
                                                           const std::vector<std::string>& edited);

// Returns `now` with each keyword of `added` that it lacks appended, in order and once (the
// Keyword Painter's "append"); repeats already in `now` stay.
[[nodiscard]] std::vector<std::string> appended_keywords(const std::vector<std::string>& now,
                                                         const std::vector<std::string>& added);

} // namespace vistaro
