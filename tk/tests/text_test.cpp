#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_folder.hpp"
#include "tk/dialogs.hpp"
#include "tk/variable.hpp"
#include "tk_fixture.hpp"

namespace tk_tests {
namespace {

using TextTest = TkTest;

// UTF-8 texts beyond plain ASCII: emoji (outside the Basic Multilingual Plane, some joined or
// with a skin tone), CJK, combining marks, a NUL byte.
const std::vector<std::string> TEXTS{
    "Ferien 😀",
    "👩‍👩‍👧 family 👍🏽",
    "東京 大阪 서울",
    "e\xCC\x81 n\xCC\x83 a\xCC\x8A\xCC\x81",  // e, n and a with combining marks
    "𝄞 𠜎 \xF4\x8F\xBF\xBF",                   // a music symbol, a CJK extension B character, U+10FFFF
    std::string("nul\0😀", 8),
    "plain ascii",
};

TEST_F(TextTest, TextRoundTripsThroughWidgetsVariablesAndCommands)
{
    tk::Variable variable(interp(), "");
    interp().call({"ttk::label", ".label"});
    interp().call({"ttk::entry", ".entry"});
    interp().call({"ttk::entry", ".linked", "-textvariable", variable.name()});
    std::vector<std::string> received;
    const std::string echo = interp().command([&received](const tk::CommandArgs& args) {
        received.push_back(args.str(0));
        args.set_result(args.obj(0));
    });
    for (const std::string& text : TEXTS) {
        SCOPED_TRACE(text);
        interp().call({".label", "configure", "-text", text});
        EXPECT_EQ(interp().call({".label", "cget", "-text"}), text);

        interp().call({".entry", "delete", 0, "end"});
        interp().call({".entry", "insert", 0, text});
        EXPECT_EQ(interp().call({".entry", "get"}), text);

        // Set from C++ and read by the widget, then typed into the widget and read from C++.
        variable.set(text);
        EXPECT_EQ(interp().call({".linked", "get"}), text);
        interp().call({".linked", "delete", 0, "end"});
        interp().call({".linked", "insert", 0, text});
        EXPECT_EQ(variable.str(), text);

        // A C++ command gets the word as given and its result comes back whole, also through Tcl
        // commands that take the text apart.
        received.clear();
        EXPECT_EQ(interp().call({echo, text}), text);
        EXPECT_EQ(received, std::vector<std::string>{text});
        EXPECT_EQ(interp().call({"lindex", tk::Obj::list({"before", text, "after"}), 1}), text);
        EXPECT_EQ(tk::Obj::list({text, text}).elements(), (std::vector<std::string>{text, text}));
        EXPECT_EQ(tk::Obj::list_of({text, "", text}).elements(), (std::vector<std::string>{text, "", text}));
        EXPECT_EQ(interp().call({"string", "map", tk::Obj::list({"a", "A"}), text}).size(), text.size());
    }
}

TEST_F(TextTest, CaseMappingKeepsCharactersOutsideTheBasicPlane)
{
    struct Case {
        std::string text;
        std::string upper;
    };
    const std::vector<Case> cases{
        {"ferien 😀 é", "FERIEN 😀 É"},
        {"東京 abc", "東京 ABC"},
        {"e\xCC\x81t\xC3\xA9", "E\xCC\x81T\xC3\x89"},
        {"𝄞 ab 👍🏽", "𝄞 AB 👍🏽"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interp().call({"string", "toupper", c.text}), c.upper) << c.text;
    }
}

TEST_F(TextTest, InvalidBytesComeBackAsTheirLatin1Characters)
{
    interp().call({"ttk::label", ".label", "-text", "\xff\xfe not UTF-8 \xE6\x9D"});
    EXPECT_EQ(interp().call({".label", "cget", "-text"}), "ÿþ not UTF-8 æ\xC2\x9D");
}

TEST_F(TextTest, TheFolderDialogAcceptsAFolderWithEmojiAndCjkInItsName)
{
    const testing_kit::TempFolder temp;
    const std::filesystem::path folder = temp.path() / "Ferien 😀 東京 e\xCC\x81";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(interp().call({"file", "isdirectory", folder.string()}), "1");

    // The user starts one folder up and types the folder's full name: the first OK opens it, the
    // second chooses it.
    tk::TkDialogs dialogs(interp());
    when_modal(".__tk_choosedir", [&] {
        interp().call({".__tk_choosedir.contents.f2.ent", "delete", 0, "end"});
        interp().call({".__tk_choosedir.contents.f2.ent", "insert", 0, folder.string()});
        interp().call({".__tk_choosedir.contents.f2.ok", "invoke"});
        interp().call({".__tk_choosedir.contents.f2.ent", "delete", 0, "end"});
        interp().call({".__tk_choosedir.contents.f2.ent", "insert", 0, folder.string()});
        interp().call({".__tk_choosedir.contents.f2.ok", "invoke"});
    });
    EXPECT_EQ(dialogs.choose_directory("", "Select image folder", temp.path().string()), folder.string());
}

} // namespace
} // namespace tk_tests
