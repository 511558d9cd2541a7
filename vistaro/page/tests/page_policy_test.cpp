// The main page under its content security policy in a real window: its own modules, style and
// pictures work, while markup or script that ever slipped into the page loads and sends nothing.
#include "vistaro/page/page_files.hpp"
#include "vistaro/page/tests/page_fixture.hpp"

#include "testing/fake_http_service.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vistaro::testing::PageTest;

TEST_F(PageTest, MarkupThatSlippedInLoadsRunsAndSendsNothing)
{
    // The template must carry the policy constant word for word in its meta tag, or the rest of
    // the test would exercise some other policy.
    EXPECT_NE(vistaro::html_template().find("<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                                            std::string{vistaro::PAGE_POLICY} + "\">"),
              std::string::npos);
    testing_kit::FakeHttpService elsewhere;
    const testing_kit::FakeResponse answer{.status = 200, .content_type = "text/javascript", .body = "window.hacked = 3;"};
    // These paths would answer with success, so a request that got out would be recorded, and a
    // loaded script would set window.hacked to 3.
    for (const char* path : {"/p.jpg", "/x.js", "/c"})
        elsewhere.on("GET", path, answer);
    host->offer_value("get_startup_args", ordered_json{{"folder", ""}, {"subfolders", false}});
    open_page();
    const std::string other = elsewhere.base_url();
    // The listener comes first, so that it sees the violations caused by the markup and scripts
    // after it. The values 1, 2 and 3 of window.hacked tell an error attribute, an inline script
    // and a remote script apart.
    push("window.blocked = []; document.addEventListener('securitypolicyviolation', "
         "(e) => window.blocked.push(e.effectiveDirective));"
         "document.body.insertAdjacentHTML('beforeend', '<img src=\"" + other + "/p.jpg\">"
         "<img src=\"nowhere\" onerror=\"window.hacked = 1\">');"
         "const s = document.createElement('script'); s.textContent = 'window.hacked = 2';"
         "document.body.append(s);"
         "const t = document.createElement('script'); t.src = '" + other + "/x.js';"
         "document.body.append(t);"
         "fetch('" + other + "/c').then(() => { window.fetched = true; }, () => { window.fetched = false; });"
         // The page's own files stay reachable.
         "fetch('main.js').then((r) => { window.own = r.status; }, () => { window.own = 0; });");
    // Five blocks are due: the remote picture, the error attribute, the inline script, the remote
    // script and the fetch.
    ASSERT_TRUE(wait_for("window.fetched === false && window.own !== undefined && window.blocked.length >= 5"));
    EXPECT_EQ(eval("window.own"), json(200));
    EXPECT_EQ(eval("window.hacked === undefined"), json(true));
    // The five blocks give four names, because the inline and the remote script both fall under
    // script-src-elem.
    EXPECT_EQ(eval("[...new Set(window.blocked)].sort()"),
              json::parse(R"(["connect-src", "img-src", "script-src-attr", "script-src-elem"])"));
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().path;
}

} // namespace
