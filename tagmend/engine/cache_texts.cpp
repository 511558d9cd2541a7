#include "tagmend/engine/cache_texts.hpp"

#include "suite/py_format.hpp"

#include <cstdint>
#include <utility>

namespace tagmend {

std::string count_text(std::size_t value)
{
    return suite::group_thousands(static_cast<std::int64_t>(value));
}

std::string of_text(std::size_t done, std::size_t total)
{
    return count_text(done) + " / " + count_text(total);
}

std::string closing_rule()
{
    std::string rule = "\n";
    for (int i = 0; i < 40; ++i) {
        rule += "─";
    }
    return rule;
}

void post_log(CacheTabView& tab, std::string text, std::string tag)
{
    tab.post([&tab, text = std::move(text), tag = std::move(tag)] { tab.log(text, tag); });
}

} // namespace tagmend
