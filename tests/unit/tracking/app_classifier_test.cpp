// The title classifier and the browser test: tables of application names and
// titles with the document or page title each should give.

#include "tracking/app_classifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tracking::app_classifier::extract_document_from_title;
using tracking::app_classifier::extract_page_title_from_browser_title;
using tracking::app_classifier::is_browser;

const std::string EM = "\u2014";
const std::string EN = "\u2013";
const std::string DOT = "\u25CF";

struct DocumentCase {
    std::string label;
    std::string app;
    std::string title;
    std::optional<std::string> document;
};

class DocumentFromTitle : public ::testing::TestWithParam<DocumentCase> { };

TEST_P(DocumentFromTitle, FindsTheDocumentInFront)
{
    const auto& c = GetParam();
    EXPECT_EQ(extract_document_from_title(c.app, c.title), c.document) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentFromTitle,
    ::testing::Values(
        // Terminals.
        DocumentCase {
            "path before an em-dash nvim ending", "iTerm2", "~/work/app/src/main.rs " + EM + " nvim", "main.rs" },
        DocumentCase { "hyphen vim ending", "kitty", "notes/todo.md - vim", "todo.md" },
        DocumentCase { "beginning matched on the lower-cased title", "iTerm2", "NVIM main.rs", "main.rs" },
        DocumentCase { "a lone full stop is a file to a terminal", "iTerm2", "nvim .", "." },
        DocumentCase { "ending with an empty last piece", "Terminal", "src/ " + EM + " nvim", std::nullopt },
        DocumentCase { "editor name alone", "Terminal", "vim", std::nullopt },
        DocumentCase { "endings are case-sensitive", "Terminal", "main.rs " + EM + " NVIM", std::nullopt },
        DocumentCase { "a terminal never reaches the design step", "Warp", "[draft] poster - x - y", std::nullopt },
        DocumentCase { "terminal without an editor", "Alacritty", "user@host: ~/src", std::nullopt },
        DocumentCase { "beginning with a path", "WezTerm", "hx ~/a/b/c.toml", "c.toml" },
        DocumentCase { "empty rest after an ending falls through to the next", "ghostty", " - vim", std::nullopt },
        // Editors.
        DocumentCase {
            "unsaved marks and a project name", "Code", DOT + " " + DOT + " main.rs " + EM + " project", "main.rs" },
        DocumentCase { "no dot is no document", "Code", "Welcome " + EM + " project", std::nullopt },
        DocumentCase { "insiders build counts", "Code - Insiders", "lib.ts - repo", "lib.ts" },
        DocumentCase { "a name that only begins with code", "codex", "lib.ts - repo", std::nullopt },
        DocumentCase { "Sublime Text is not sublime_text", "Sublime Text", "~/a/b.py - x", std::nullopt },
        DocumentCase { "the editor path keeps slashes", "sublime_text", "~/a/b.py - x", "~/a/b.py" },
        DocumentCase { "the earliest separator cuts", "zed", "a.b " + EN + " c " + EM + " d", "a.b" },
        DocumentCase { "editor with version after a space", "idea64 2024", "Main.java - proj", "Main.java" },
        DocumentCase { "no separator: the whole title", "cursor", "  notes.txt  ", "notes.txt" },
        // Design tools.
        DocumentCase { "bracketed layer name", "Adobe Photoshop 2024", "poster.psd [Layer 1]", "Layer 1" },
        DocumentCase { "first bracket pair with text wins", "Figma", "[] a [b] [c]", "b" },
        DocumentCase { "bracketed text is not trimmed", "Blender", "scene [ cube ]", " cube " },
        DocumentCase { "middle of three parts", "Figma", "alpha - beta - gamma", "beta" },
        DocumentCase { "nothing after the separator", "Figma", "alpha - ", "" },
        DocumentCase { "one word", "Figma", "alpha", std::nullopt },
        DocumentCase { "xd anywhere in the name", "Adobe XD", "Home - Wireframes", "Wireframes" },
        DocumentCase { "an editor without a file goes on to design", "code sketch", "Welcome - board - x", "board" },
        // Anything else.
        DocumentCase { "unknown application", "Finder", "Documents - report.pdf", std::nullopt },
        DocumentCase { "empty application and title", "", "", std::nullopt }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct PageCase {
    std::string title;
    std::optional<std::string> page;
};

class PageTitle : public ::testing::TestWithParam<PageCase> { };

TEST_P(PageTitle, RemovesTheBrowserName)
{
    EXPECT_EQ(extract_page_title_from_browser_title(GetParam().title), GetParam().page) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(Table, PageTitle,
    ::testing::Values(PageCase { "Inbox - Google Chrome", "Inbox" },
        PageCase { "  Inbox  " + EM + " Mozilla Firefox", "Inbox" }, PageCase { " - Arc", " - Arc" },
        PageCase { "Plain page", "Plain page" }, PageCase { " spaced ", " spaced " },
        PageCase { "Docs " + EM + " Vivaldi", "Docs " + EM + " Vivaldi" }, PageCase { "Docs - Vivaldi", "Docs" },
        PageCase { "News - Opera", "News" }, PageCase { "", std::nullopt }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(IsBrowser, ExactNamesInAnyCase)
{
    for (const char* name : { "Google Chrome", "ARC", "MSEdge", "Brave Browser", "firefox", "Opera" })
        EXPECT_TRUE(is_browser(name)) << name;
    for (const char* name : { "Safari", "Google Chrome Canary", "Chromium Beta", "Arc ", "" })
        EXPECT_FALSE(is_browser(name)) << name;
}

TEST(LinuxApplications, LandWhereTheirKindDoes)
{
    // Browsers, terminals, editors and design tools a Mac does not have.
    EXPECT_TRUE(is_browser("Chromium"));
    for (const char* terminal : { "XTerm", "Konsole", "Tilix" })
        EXPECT_EQ(extract_document_from_title(terminal, "vim ~/src/main.c"), "main.c") << terminal;
    for (const char* editor : { "gedit", "Kate", "VSCodium" })
        EXPECT_EQ(extract_document_from_title(editor, "notes.md - ~/doc"), "notes.md") << editor;
    for (const char* design : { "GIMP", "Inkscape", "Krita" })
        EXPECT_EQ(
            extract_document_from_title(design, "[poster] (imported)-1.0 (RGB color 8-bit gamma integer)"), "poster")
            << design;
    // A name that only begins like one is none of them.
    EXPECT_EQ(extract_document_from_title("XTermite", "vim main.c"), std::nullopt);
    EXPECT_EQ(extract_document_from_title("gedit2", "notes.md - ~/doc"), std::nullopt);
}

}
