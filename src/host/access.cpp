/*
 * Builds a table from command names to the windows that may call them, and answers for each call
 * whether it is refused. AccessTable::build() expands the permission sets into one entry per
 * grant, under the same "plugin:{service}|{command}" text that a request carries. check() then
 * needs only a lookup by name and a glob match of the caller's labels against the entries found. A
 * command that was never granted is refused.
 */
#include "host/access.h"

#include <array>

namespace host {

namespace {

using Commands = std::vector<std::string_view>;

// The views point at string literals, which outlive the table; text built at run time would dangle
// here.
struct ServiceSet {
    std::string_view service;
    Commands commands;
};

// The default permission sets of the framework's core services.
const std::vector<ServiceSet>& core_default_sets()
{
    static const std::vector<ServiceSet> sets {
        { "app",
            { "bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
                "version", "framework_version" } },
        { "event", { "emit", "emit_to", "listen", "unlisten" } },
        { "image", { "from_bytes", "from_path", "new", "rgba", "size" } },
        { "menu",
            { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text" } },
        { "path",
            { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory" } },
        { "resources", { "close" } },
        { "tray",
            { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible" } },
        { "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" } },
        { "window",
            { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title" } },
    };
    return sets;
}

std::string key(std::string_view service, std::string_view command)
{
    // For example "window" and "show" give "plugin:window|show", which check() finds without
    // taking the request's name apart.
    std::string k = "plugin:";
    k.append(service).append("|").append(command);
    return k;
}

}

bool glob_match(std::string_view pattern, std::string_view text)
{
    // Iterative match with backtracking to the last star.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing; mark keeps the place in the text where its run
            // would end.
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // A mismatch after a star lets the star take one more character and tries again. With
            // "*ab" on "aab", the "a" at 0 matches but the "a" at 1 is not "b", so mark becomes 1
            // and "ab" then matches from there.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars: "nudge-*" also
    // matches a bare "nudge-".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

AccessTable AccessTable::build()
{
    AccessTable table;
    const std::vector<std::string> main_windows { "changelog", "main" };
    const std::vector<std::string> nudge_windows { "nudge-*" };

    auto grant = [&](std::string_view service, std::string_view command, const std::vector<std::string>& windows,
                     std::optional<int> scope = std::nullopt) {
        // Grants add up instead of replacing each other. "plugin:event|listen" ends with three
        // entries: two for the main windows, as its set is granted twice, and one for "nudge-*".
        table.m_allowed[key(service, command)].push_back(AccessEntry { windows, {}, true, scope });
    };
    auto grant_set = [&](const ServiceSet& set, const std::vector<std::string>& windows) {
        for (auto command : set.commands)
            grant(set.service, command, windows);
    };

    // Capability "default": the core default set, then the default sets of
    // app, event, webview and window once more, then its single permissions.
    for (const auto& set : core_default_sets())
        grant_set(set, main_windows);
    for (const auto& set : core_default_sets()) {
        if (set.service == "app" || set.service == "event" || set.service == "webview" || set.service == "window")
            grant_set(set, main_windows);
    }
    for (auto command : { "set_position", "set_size", "show", "set_focus" })
        grant("window", command, main_windows);
    for (auto command : { "batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
             "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
             "register_action_types", "register_listener", "remove_active", "request_permission", "show" })
        grant("notification", command, main_windows);
    grant("process", "exit", main_windows);
    grant("process", "restart", main_windows);
    // The number only ties the grant below to this scope. check() does not read scopes, so its
    // answer says nothing about the address to be opened.
    table.m_scopes[1] = CommandScope { { nlohmann::json { { "url", "https://**" } } }, {} };
    grant("shell", "open", main_windows, 1);
    for (auto command : { "check", "download", "download_and_install", "install" })
        grant("updater", command, main_windows);

    // Capability "nudge": the core default set only.
    for (const auto& set : core_default_sets())
        grant_set(set, nudge_windows);
    return table;
}

std::optional<std::string> AccessTable::check(
    std::string_view name, std::string_view window_label, std::string_view webview_label, bool local_page) const
{
    // No refusal here does not mean that the command exists; the dispatcher finds that out.
    if (!name.starts_with("plugin:"))
        return std::nullopt;
    const std::string refused = "Command " + std::string(name) + " not allowed by ACL";
    const std::string name_key(name);
    // A denial wins over any grant and goes by name alone: the patterns of a denied entry are not
    // looked at.
    if (m_denied.contains(name_key))
        return refused;
    auto it = m_allowed.find(name_key);
    if (it == m_allowed.end())
        return refused;
    // One matching entry is enough, through either its webview or its window patterns, so repeated
    // grants do not change the answer.
    for (const auto& entry : it->second) {
        if (entry.local_pages_only && !local_page)
            continue;
        for (const auto& pattern : entry.webview_patterns) {
            if (glob_match(pattern, webview_label))
                return std::nullopt;
        }
        for (const auto& pattern : entry.window_patterns) {
            if (glob_match(pattern, window_label))
                return std::nullopt;
        }
    }
    // Reached when the command is granted, but not to this caller, as when a "nudge-" window asks
    // for "plugin:updater|check". The text is the same as for an unknown command.
    return refused;
}

}
