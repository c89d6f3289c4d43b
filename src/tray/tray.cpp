#include "tray/tray.h"

#include "host/raise_main.h"
#include "tray/tray_ticker.h"

namespace tray {

namespace {

constexpr std::size_t LABEL_LIMIT = 37;
constexpr std::size_t LABEL_KEPT = 35;

bool continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offset of the `n`-th scalar value, or none when the text has fewer.
std::optional<std::size_t> offset_of_scalar(const std::string& text, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation_byte(text[i]))
            continue;
        if (count == n)
            return i;
        ++count;
    }
    return std::nullopt;
}

}

std::string truncate_label(const std::string& label)
{
    if (!offset_of_scalar(label, LABEL_LIMIT - 1))
        return label;
    return label.substr(0, *offset_of_scalar(label, LABEL_KEPT)) + "\u2026";
}

std::string timer_entry_text(bool running, const std::optional<std::string>& label)
{
    const bool present = label && !label->empty();
    if (running)
        return present ? "Stop timer \u00b7 " + truncate_label(*label) : "Stop timer";
    return present ? "Start: " + truncate_label(*label) : "Start timer";
}

host::Result<host::Menu> build_tray_menu(const host::AppHandle&, bool running, const std::optional<std::string>& label)
{
    return host::Menu {
        host::MenuItem::item("tray:toggle-timer", timer_entry_text(running, label)),
        host::MenuItem::item("tray:show-main", "Show Tallomer"),
        host::MenuItem::separator(),
        host::MenuItem::item("tray:quit", "Quit Tallomer", true, "CmdOrCtrl+Q"),
    };
}

host::Status update_tray_menu(const host::AppHandle& app, bool running, const std::optional<std::string>& label)
{
    auto tray = app->tray(TRAY_ID);
    if (!tray)
        return std::unexpected(TRAY_NOT_FOUND);
    auto menu = build_tray_menu(app, running, label);
    if (!menu)
        return std::unexpected(menu.error());
    auto set = tray->set_menu(*menu);
    if (set)
        if (auto entry = app->try_state<TrayTimerEntry>()) {
            std::lock_guard lock(entry->mutex);
            entry->running = running;
            entry->names_task = label && !label->empty();
        }
    return set;
}

host::Status update_tray_title(const host::AppHandle& app, const std::optional<std::string>& title)
{
    auto tray = app->tray(TRAY_ID);
    if (!tray)
        return std::unexpected(TRAY_NOT_FOUND);
    if (auto kept = app->try_state<TrayTitle>()) {
        std::lock_guard lock(kept->mutex);
        kept->title = title;
    }
    if (!tray->hosted())
        return {};
    // Only the title: it changes every second while a timer runs, and a tooltip
    // following it would double each tick's traffic to the tray host.
    return tray->set_title(title);
}

host::Result<bool> tray_hosted(const host::AppHandle& app)
{
    auto tray = app->tray(TRAY_ID);
    if (!tray)
        return std::unexpected(TRAY_NOT_FOUND);
    return tray->hosted();
}

void on_tray_host_changed(const host::AppHandle& app, bool hosted)
{
    auto tray = app->tray(TRAY_ID);
    if (!tray)
        return;
    if (auto kept = app->try_state<TrayTitle>(); kept && hosted) {
        std::unique_lock lock(kept->mutex);
        const auto title = kept->title;
        lock.unlock();
        (void)tray->set_title(title);
    }
    if (auto ticker = app->try_state<TrayTicker>())
        ticker->set_hosted(hosted);
    app->emit(TRAY_HOSTED_EVENT, hosted);
}

void on_tray_menu_event(const host::AppHandle& app, const std::string& item_id)
{
    if (item_id == "tray:quit")
        app->exit(0);
    else if (item_id == "tray:show-main")
        host::raise_main(app);
    else if (item_id == "tray:toggle-timer") {
        app->emit("tray:toggle-timer", nullptr);
        // "Start timer" with no task to start: signed out, or nothing picked yet.
        // Only the window can go on from there.
        if (auto entry = app->try_state<TrayTimerEntry>()) {
            std::unique_lock lock(entry->mutex);
            const bool needs_window = !entry->running && !entry->names_task;
            lock.unlock();
            if (needs_window)
                host::raise_main(app);
        }
    }
}

void on_tray_event(const host::AppHandle& app, const host::TrayEvent& event)
{
    if (event.kind != host::TrayEvent::Kind::Click || event.button != host::MouseButton::Left || !event.button_up)
        return;
    auto main = app->window("main");
    if (!main)
        return;
    auto visible = main->is_visible();
    if (visible && *visible)
        (void)main->hide();
    else
        host::raise_main(app);
}

bool attach_tray(const host::AppHandle& app)
{
    auto tray = app->tray(TRAY_ID);
    if (!tray)
        return false;
    app->manage(std::make_shared<TrayTimerEntry>());
    app->manage(std::make_shared<TrayTitle>());
    if (auto menu = build_tray_menu(app, false, std::nullopt)) {
        (void)tray->set_menu(*menu);
        (void)tray->set_show_menu_on_left_click(false);
    }
    app->on_tray_menu_event(on_tray_menu_event);
    app->on_tray_event(on_tray_event);
    app->on_tray_host_changed(on_tray_host_changed);
    return true;
}

}
