// The pages' own files behind the token, without a folder generation in their addresses.
#include "vistaro/server/tests/server_fixture.hpp"

#include "vistaro/page/page_files.hpp"

#include <gtest/gtest.h>

namespace {

using vistaro_test::HttpTestClient;
using vistaro_test::ServerTest;

TEST_F(ServerTest, PageFilesAreServedBehindTheTokenOnly)
{
    // Cuts from the last slash on and keeps it: an address ending in "/abc" gives "/abc", so
    // routes can be appended directly.
    const std::string token = server->token_address().substr(server->token_address().rfind('/'));
    HttpTestClient client{port};
    const auto module = client.get(token + "/page/main.js");
    EXPECT_EQ(module.status, 200);
    EXPECT_EQ(module.header("Content-Type").value_or(""), "text/javascript; charset=utf-8");
    EXPECT_EQ(module.header("Cache-Control").value_or(""), "no-store");
    EXPECT_EQ(module.header("Content-Security-Policy").value_or(""), vistaro::PAGE_POLICY);
    // The body must equal the content that find_page_file() returns for the same name, so the
    // route may not alter it.
    EXPECT_EQ(module.body, vistaro::find_page_file("main.js")->content);
    EXPECT_EQ(client.get(token + "/page/shell.css").header("Content-Type").value_or(""), "text/css; charset=utf-8");

    // With the right token, an unknown name, a dot-dot path, the bare route and a nested name must
    // all end in 404.
    const std::string refused[] = {token + "/page/nothing.js", token + "/page/../main.js", token + "/page",
                                   token + "/page/a/main.js"};
    for (const auto& target : refused) {
        // A connection for each target keeps one refusal from affecting the next request.
        HttpTestClient other{port};
        EXPECT_EQ(other.get(target).status, 404) << target;
    }
    HttpTestClient stranger{port};
    // The file exists, but a wrong token answers 403, not the 404 of a bad name.
    EXPECT_EQ(stranger.get("/0123456789abcdef0123456789abcdef/page/main.js").status, 403);
    // Even the worker start and end would be listed here, so an empty list shows that page
    // requests never reach the host.
    EXPECT_TRUE(host->calls().empty());
}

TEST_F(ServerTest, TheViewerScriptIsServedOnItsOwnRoute)
{
    const std::string token = server->token_address().substr(server->token_address().rfind('/'));
    // Without this stop an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(vistaro::viewer_page_files().empty());
    for (const auto& file : vistaro::viewer_page_files()) {
        HttpTestClient client{port};
        const auto reply = client.get(token + "/viewer/" + std::string{file.name});
        EXPECT_EQ(reply.status, 200) << file.name;
        EXPECT_EQ(reply.header("Content-Type").value_or(""), "text/javascript; charset=utf-8") << file.name;
        EXPECT_EQ(reply.body, file.content) << file.name;
    }
    // Each route serves its own files only.
    const std::string refused[] = {token + "/viewer/main.js", token + "/page/viewer_main.js",
                                   token + "/viewer/../page/main.js"};
    for (const auto& target : refused) {
        HttpTestClient other{port};
        EXPECT_EQ(other.get(target).status, 404) << target;
    }
    // As on the page route, the token decides first: an existing name under a wrong one gives 403.
    HttpTestClient stranger{port};
    EXPECT_EQ(stranger.get("/0123456789abcdef0123456789abcdef/viewer/viewer_main.js").status, 403);
}

// Uses plain TEST because it checks the page contents directly and needs no running server.
TEST(PageFiles, TheShellLoadsItsModulesByRelativeAddresses)
{
    const std::string_view shell = vistaro::html_template();
    EXPECT_NE(shell.find("<title>Vistaro</title>"), std::string_view::npos);
    // The src has no leading slash, so a browser resolves it against the page's own address: from
    // /T/page/ it asks for /T/page/main.js and the token stays in the path.
    EXPECT_NE(shell.find(R"(<script type="module" src="main.js">)"), std::string_view::npos);
    for (const auto& file : vistaro::page_files())
        EXPECT_FALSE(file.content.empty()) << file.name;
}

} // namespace
