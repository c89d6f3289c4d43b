// Application names on Linux: WM_CLASS pairs as real applications set them,
// the name the probe gives each, and where the classifier files that name.

#include "platform/linux/app_identity.h"
#include "tracking/app_classifier.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using platform::linux_desktop::application_name;
using platform::linux_desktop::DesktopEntry;
using platform::linux_desktop::WindowOwner;

// The classifier's answer for an application, told by the titles each kind reads.
std::string kind_of(const std::string& app)
{
    using tracking::app_classifier::extract_document_from_title;
    // The questions are asked in this order and the first that fits decides. Each title is one
    // that the kind in question cuts down to its document: a terminal drops the command from "nvim
    // x.c", an editor drops " - project", and a design program takes the "x" out of "[x] y". A
    // name that fits none of them is "other".
    if (tracking::app_classifier::is_browser(app))
        return "browser";
    if (extract_document_from_title(app, "nvim x.c") == "x.c")
        return "terminal";
    if (extract_document_from_title(app, "x.c - project") == "x.c")
        return "editor";
    if (extract_document_from_title(app, "[x] y") == "x")
        return "design";
    return "other";
}

// One row: the two words of WM_CLASS in the order X11 stores them, then the name and the kind
// expected for them.
struct Case {
    std::string instance;
    std::string klass;
    std::string name;
    std::string kind;
};

class KnownApplications : public ::testing::TestWithParam<Case> { };

TEST_P(KnownApplications, GetTheNameTheirKindIsKnownBy)
{
    const auto& c = GetParam();
    // The process command is empty and there are no desktop entries, so the name can come from the
    // WM_CLASS pair alone.
    const std::string name = application_name(WindowOwner { c.instance, c.klass, "" }, {});
    EXPECT_EQ(name, c.name) << c.instance << " / " << c.klass;
    // The kind is asked of the name just computed, not of the expected one, so the two functions
    // are tested as a chain: a name spelt in a way the classifier does not know shows up here as a
    // wrong kind.
    EXPECT_EQ(kind_of(name), c.kind) << name;
}

// Two rows have the instance "Navigator" and different classes, and both must give "Firefox", so
// the class has to count when the instance says nothing useful. Tests are named by position, case0
// onwards, so a row inserted in the middle renames all that follow.
INSTANTIATE_TEST_SUITE_P(WmClassPairs, KnownApplications,
    ::testing::Values(Case { "google-chrome", "Google-chrome", "Google Chrome", "browser" },
        Case { "chromium", "Chromium", "Chromium", "browser" },
        Case { "Navigator", "firefox-esr", "Firefox", "browser" },
        Case { "Navigator", "Firefox", "Firefox", "browser" },
        Case { "org.mozilla.firefox", "org.mozilla.firefox", "Firefox", "browser" },
        Case { "brave-browser", "Brave-browser", "Brave Browser", "browser" },
        Case { "microsoft-edge", "Microsoft-edge", "Microsoft Edge", "browser" },
        Case { "vivaldi-stable", "Vivaldi-stable", "Vivaldi", "browser" },
        Case { "opera", "Opera", "Opera", "browser" },
        Case { "gnome-terminal-server", "Gnome-terminal", "Terminal", "terminal" },
        Case { "konsole", "konsole", "Konsole", "terminal" }, Case { "xterm", "XTerm", "XTerm", "terminal" },
        Case { "kitty", "kitty", "kitty", "terminal" }, Case { "Alacritty", "Alacritty", "Alacritty", "terminal" },
        Case { "org.wezfurlong.wezterm", "org.wezfurlong.wezterm", "WezTerm", "terminal" },
        Case { "tilix", "Tilix", "Tilix", "terminal" }, Case { "code", "Code", "Code", "editor" },
        Case { "vscodium", "VSCodium", "VSCodium", "editor" },
        Case { "jetbrains-idea-ce", "jetbrains-idea-ce", "idea", "editor" },
        Case { "jetbrains-pycharm", "jetbrains-pycharm", "pycharm", "editor" },
        Case { "gedit", "Gedit", "gedit", "editor" }, Case { "kate", "kate", "Kate", "editor" },
        // Its Mac name is not among the editors there either.
        Case { "sublime_text", "Sublime_text", "Sublime Text", "other" },
        Case { "gimp-2.10", "Gimp-2.10", "GIMP", "design" }, Case { "inkscape", "Inkscape", "Inkscape", "design" },
        Case { "krita", "krita", "Krita", "design" }, Case { "blender", "Blender", "Blender", "design" },
        Case { "xcalc", "XCalc", "XCalc", "other" }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ApplicationName, DesktopEntriesNameWhatTheTableDoesNot)
{
    // Each entry gives its display name, its StartupWMClass and its executable. The third has no
    // StartupWMClass and can be found only by executable; the fourth has no display name.
    const std::vector<DesktopEntry> entries {
        { "Visual Studio Code", "Code", "code" },
        { "Foo Studio", "foo-gtk", "foo" },
        { "Bar Viewer", "", "bar-viewer" },
        { "", "Nameless", "nameless" },
    };
    // The table first: its names are the ones the classifier knows.
    EXPECT_EQ(application_name({ "code", "Code", "code" }, entries), "Code");
    // StartupWMClass matches class or instance in any case.
    EXPECT_EQ(application_name({ "foo", "Foo-Gtk", "" }, entries), "Foo Studio");
    // Here the instance "foo-gtk" matches the entry, while the line above matched through the
    // class "Foo-Gtk".
    EXPECT_EQ(application_name({ "foo-gtk", "Foo", "" }, entries), "Foo Studio");
    // Then the executable, against the instance or the process's command.
    EXPECT_EQ(application_name({ "bar-viewer", "Bar", "" }, entries), "Bar Viewer");
    // With both WM_CLASS words empty, the process's command is all there is to match.
    EXPECT_EQ(application_name({ "", "", "bar-viewer" }, entries), "Bar Viewer");
    // An entry without a name names nothing; the window's own words stay.
    EXPECT_EQ(application_name({ "nameless", "Nameless", "" }, entries), "Nameless");
    // With no entry to go by, the class is used if there is one, as for "Nameless" above. An empty
    // class gives way to the instance, and if that is empty too, to the process's command.
    EXPECT_EQ(application_name({ "only-instance", "", "" }, entries), "only-instance");
    EXPECT_EQ(application_name({ "", "", "python3" }, entries), "python3");
    // Nothing known gives an empty string and no error, so callers have to expect an empty name.
    EXPECT_EQ(application_name({}, entries), "");
}

TEST(ApplicationName, InstalledEntriesAreReadThroughGio)
{
    // The test writes a program and a desktop entry below this directory, so it is skipped when
    // the variable is not set.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (!data_home)
        GTEST_SKIP() << "needs the private XDG_DATA_HOME of the desktop session";
    const auto folder = std::filesystem::path(data_home) / "applications";
    std::filesystem::create_directories(folder);
    // GIO lists an entry only when its program exists.
    const auto program = std::filesystem::path(data_home) / "sketchbook";
    // The script is never run; it only has to exist and be executable. The stream closes at the
    // end of the statement, before the mode is changed.
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The entry is complete before the AppIdentity below is made, so it is there whenever the
    // entries are read.
    std::ofstream(folder / "org.example.Sketchbook.desktop")
        << "[Desktop Entry]\nType=Application\nName=Sketchbook Pro\nExec=" << program.string()
        << " %F\nStartupWMClass=SketchbookMain\n";

    platform::linux_desktop::AppIdentity identity;
    // Found through StartupWMClass.
    EXPECT_EQ(identity.name_of({ "sketchbookmain", "SketchbookMain", "" }), "Sketchbook Pro");
    // Found through the executable: Exec holds a full path and a %F placeholder, yet the bare
    // command "sketchbook" has to match it.
    EXPECT_EQ(identity.name_of({ "", "", "sketchbook" }), "Sketchbook Pro");
    // No entry matches, so the class "Unknown" is returned as it stands, in preference to the
    // instance "unknown".
    EXPECT_EQ(identity.name_of({ "unknown", "Unknown", "" }), "Unknown");
}

}
