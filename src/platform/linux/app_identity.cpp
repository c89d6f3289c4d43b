/*
 * Turns what is known of a window's owner into a display name. AppIdentity::name_of is the cached
 * entry point: on a new owner it loads the installed desktop entries if it has not yet done so,
 * and passes them to application_name. That tries the built-in table first, then the desktop
 * entries, and at last falls back to the owner's own strings. The table comes first so that common
 * programs carry the same names as on the Mac, whatever their desktop entry says.
 */
#include "platform/linux/app_identity.h"

#include "runtime/text.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <array>
#include <utility>

namespace platform::linux_desktop {

namespace {

using namespace std::string_view_literals;

// WM_CLASS halves and commands of Debian, Ubuntu and Flatpak builds, lower
// case, with the name each one's Mac counterpart shows.
constexpr std::array KNOWN_APPLICATIONS {
    // Browsers.
    std::pair { "google-chrome"sv, "Google Chrome"sv },
    std::pair { "google-chrome-stable"sv, "Google Chrome"sv },
    std::pair { "com.google.chrome"sv, "Google Chrome"sv },
    std::pair { "chromium"sv, "Chromium"sv },
    std::pair { "chromium-browser"sv, "Chromium"sv },
    std::pair { "org.chromium.chromium"sv, "Chromium"sv },
    std::pair { "firefox"sv, "Firefox"sv },
    std::pair { "firefox-esr"sv, "Firefox"sv },
    std::pair { "org.mozilla.firefox"sv, "Firefox"sv },
    std::pair { "brave-browser"sv, "Brave Browser"sv },
    std::pair { "com.brave.browser"sv, "Brave Browser"sv },
    std::pair { "microsoft-edge"sv, "Microsoft Edge"sv },
    std::pair { "microsoft-edge-stable"sv, "Microsoft Edge"sv },
    std::pair { "com.microsoft.edge"sv, "Microsoft Edge"sv },
    std::pair { "vivaldi"sv, "Vivaldi"sv },
    std::pair { "vivaldi-stable"sv, "Vivaldi"sv },
    std::pair { "com.vivaldi.vivaldi"sv, "Vivaldi"sv },
    std::pair { "opera"sv, "Opera"sv },
    std::pair { "com.opera.opera"sv, "Opera"sv },
    // Terminals.
    std::pair { "gnome-terminal"sv, "Terminal"sv },
    std::pair { "gnome-terminal-server"sv, "Terminal"sv },
    std::pair { "org.gnome.terminal"sv, "Terminal"sv },
    std::pair { "konsole"sv, "Konsole"sv },
    std::pair { "org.kde.konsole"sv, "Konsole"sv },
    std::pair { "xterm"sv, "XTerm"sv },
    std::pair { "uxterm"sv, "XTerm"sv },
    std::pair { "kitty"sv, "kitty"sv },
    std::pair { "alacritty"sv, "Alacritty"sv },
    std::pair { "org.alacritty.alacritty"sv, "Alacritty"sv },
    std::pair { "wezterm"sv, "WezTerm"sv },
    std::pair { "wezterm-gui"sv, "WezTerm"sv },
    std::pair { "org.wezfurlong.wezterm"sv, "WezTerm"sv },
    std::pair { "tilix"sv, "Tilix"sv },
    std::pair { "com.gexperts.tilix"sv, "Tilix"sv },
    // Editors.
    std::pair { "code"sv, "Code"sv },
    std::pair { "code-oss"sv, "Code"sv },
    std::pair { "com.visualstudio.code"sv, "Code"sv },
    std::pair { "code - insiders"sv, "Code - Insiders"sv },
    std::pair { "code-insiders"sv, "Code - Insiders"sv },
    std::pair { "vscodium"sv, "VSCodium"sv },
    std::pair { "codium"sv, "VSCodium"sv },
    std::pair { "com.vscodium.codium"sv, "VSCodium"sv },
    std::pair { "jetbrains-idea"sv, "idea"sv },
    std::pair { "jetbrains-idea-ce"sv, "idea"sv },
    std::pair { "jetbrains-pycharm"sv, "pycharm"sv },
    std::pair { "jetbrains-pycharm-ce"sv, "pycharm"sv },
    std::pair { "jetbrains-webstorm"sv, "webstorm"sv },
    std::pair { "jetbrains-goland"sv, "goland"sv },
    std::pair { "jetbrains-clion"sv, "clion"sv },
    std::pair { "jetbrains-rider"sv, "rider"sv },
    std::pair { "jetbrains-datagrip"sv, "datagrip"sv },
    std::pair { "jetbrains-phpstorm"sv, "phpstorm"sv },
    std::pair { "jetbrains-rustrover"sv, "rustrover"sv },
    std::pair { "sublime_text"sv, "Sublime Text"sv },
    std::pair { "com.sublimetext.three"sv, "Sublime Text"sv },
    std::pair { "gedit"sv, "gedit"sv },
    std::pair { "org.gnome.gedit"sv, "gedit"sv },
    std::pair { "kate"sv, "Kate"sv },
    std::pair { "org.kde.kate"sv, "Kate"sv },
    // Design tools.
    std::pair { "gimp"sv, "GIMP"sv },
    std::pair { "gimp-2.10"sv, "GIMP"sv },
    std::pair { "org.gimp.gimp"sv, "GIMP"sv },
    std::pair { "inkscape"sv, "Inkscape"sv },
    std::pair { "org.inkscape.inkscape"sv, "Inkscape"sv },
    std::pair { "krita"sv, "Krita"sv },
    std::pair { "org.kde.krita"sv, "Krita"sv },
};

using runtime::text::lower_case;

// Compares without regard to case. Empty strings match nothing, not even each other: otherwise an
// entry without a startup class would claim every window that lacks a class or instance.
bool same_name(std::string_view a, std::string_view b)
{
    return !a.empty() && !b.empty() && lower_case(a) == lower_case(b);
}

// Gives "foo" for "/usr/bin/foo", and the whole text when there is no slash.
std::string base_name(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Returns the name of the first entry that matches, in list order. Entries without a name are
// passed over, so a later named match can still be found.
template<typename Match> std::optional<std::string> entry_name(const std::vector<DesktopEntry>& entries, Match&& match)
{
    for (const auto& entry : entries) {
        if (!entry.name.empty() && match(entry))
            return entry.name;
    }
    return std::nullopt;
}

}

// Compares exactly, and the table's keys are lower case, so the caller has to lower the text
// first. The returned view points at a string literal and stays valid for the whole run.
std::optional<std::string_view> known_application(std::string_view lowered)
{
    for (const auto& [key, name] : KNOWN_APPLICATIONS) {
        if (key == lowered)
            return name;
    }
    return std::nullopt;
}

// Goes from the most to the least reliable source and stops at the first hit. The result is empty
// only when class, instance and command are all empty.
std::string application_name(const WindowOwner& owner, const std::vector<DesktopEntry>& entries)
{
    // The class is tried before the instance and the command. A class of "Gnome-terminal" is
    // lowered to "gnome-terminal" and gives "Terminal" without a look at the desktop entries.
    for (const auto& key : { owner.klass, owner.instance, owner.command }) {
        if (key.empty())
            continue;
        if (const auto known = known_application(lower_case(key)))
            return std::string(*known);
    }
    // A full pass over the startup classes comes before any executable is compared, so an entry
    // that declares this window's class beats an earlier entry that merely shares its executable.
    if (auto name = entry_name(entries, [&](const DesktopEntry& entry) {
            return same_name(entry.startup_wm_class, owner.klass) || same_name(entry.startup_wm_class, owner.instance);
        }))
        return *name;
    // The instance is compared as well as the command, because many programs use their
    // executable's name as the instance.
    if (auto name = entry_name(entries, [&](const DesktopEntry& entry) {
            return same_name(entry.executable, owner.instance) || same_name(entry.executable, owner.command);
        }))
        return *name;
    // Nothing recognised the owner, so its own text is shown with its case unchanged.
    if (!owner.klass.empty())
        return owner.klass;
    if (!owner.instance.empty())
        return owner.instance;
    return owner.command;
}

// Copies the needed fields into plain strings, so the result does not depend on GLib objects.
std::vector<DesktopEntry> installed_desktop_entries()
{
    std::vector<DesktopEntry> entries;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        // The startup class can be read only from a desktop app info; the cast below relies on
        // this check.
        if (!G_IS_DESKTOP_APP_INFO(info))
            continue;
        DesktopEntry entry;
        // GLib may return null for a missing field, and a std::string cannot be assigned from
        // null. The field then stays empty, which the matching skips.
        if (const char* name = g_app_info_get_name(info))
            entry.name = name;
        if (const char* wm_class = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info)))
            entry.startup_wm_class = wm_class;
        // Reduced to the file name, since a launcher may give a full path while the owner's
        // command may be a bare name.
        if (const char* executable = g_app_info_get_executable(info))
            entry.executable = base_name(executable);
        entries.push_back(std::move(entry));
    }
    // The caller owns both the list and a reference to each element, so both are released. The
    // strings read above belong to those elements and had to be copied before this.
    g_list_free_full(all, g_object_unref);
    return entries;
}

// The lock is held through the lookup, the loading and the insertion, so two threads cannot both
// load the entries; the first call for an unknown owner may therefore keep others waiting.
std::string AppIdentity::name_of(const WindowOwner& owner)
{
    // The newline keeps the parts apart: without it, instance "ab" with class "c" would share a
    // key with "a" and "bc".
    const std::string key = owner.instance + '\n' + owner.klass + '\n' + owner.command;
    std::lock_guard lock(m_mutex);
    if (const auto known = m_names.find(key); known != m_names.end())
        return known->second;
    // Loaded at the first cache miss and then reused. Programs installed later are not seen here,
    // and names already cached are not worked out again.
    if (!m_entries)
        m_entries = installed_desktop_entries();
    std::string name = application_name(owner, *m_entries);
    m_names.emplace(key, name);
    return name;
}

}
