/*
 * Puts an icon file and a menu into an app indicator and turns its signals and menu choices into
 * the app's tray callbacks. Creation and menu rebuilding touch GTK directly, so creation belongs
 * on the UI thread, while the setters and the destructor pass their work there themselves. The
 * menu is rebuilt whole from the stored entries and the left-click setting whenever either
 * changes.
 */
#include "host/gtk/gtk_tray.h"

#include "host/gtk/menu_builder.h"
#include "host/gtk/pixbuf.h"

#include <libayatana-appindicator/app-indicator.h>

#include <system_error>

namespace host::gtk {

namespace {

// The entry that stands for a left click on the icon.
constexpr const char* CLICK_ITEM_ID = "\x01tray-click";

// The icon is handed to the panel as a file; written once per tray id.
std::string write_icon(const std::filesystem::path& dir, const std::string& tray_id, const Image& icon)
{
    auto pixbuf = pixbuf_from_image(icon);
    if (!pixbuf)
        return {};
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // This replaces the folder's permissions with owner-only access. Errors here are not checked:
    // if the folder cannot be used, saving the image fails and the empty result selects the
    // fallback icon.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, error);
    const auto path = dir / ("tray-" + tray_id + ".png");
    // Written at every start before the tray shows: compressing it harder cost the start ~20 ms.
    if (!save_png(pixbuf->get(), path, true))
        return {};
    return path.string();
}

}

GtkTray::GtkTray(std::shared_ptr<BackendState> state, std::string id)
    : m_state(std::move(state))
    , m_id(std::move(id))
{
}

std::shared_ptr<GtkTray> GtkTray::create(std::shared_ptr<BackendState> state, const TrayConfig& config)
{
    auto tray = std::shared_ptr<GtkTray>(new GtkTray(state, config.id));
    std::string icon = write_icon(state->runtime_dir, config.id, config.icon);
    // An icon theme name stands in for the file path when there is no usable image.
    if (icon.empty())
        icon = "application-x-executable";
    const std::string indicator_id = "tallomer-" + config.id;
    tray->m_indicator = GObjectPtr<AppIndicator>::adopt(
        app_indicator_new(indicator_id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!tray->m_indicator)
        return nullptr;
    // Without a host the icon shows nowhere, and a hidden window could not be brought back.
    using WeakTray = std::weak_ptr<GtkTray>;
    // The handler gets a heap-allocated weak pointer, so the signal neither keeps the tray alive
    // nor reaches a destroyed one; the closure's notifier deletes it. Connecting before the
    // indicator becomes active lets the handler see the first connection.
    g_signal_connect_data(
        tray->m_indicator.get(), APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
        G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
            auto self = static_cast<WeakTray*>(data)->lock();
            if (!self)
                return;
            self->m_state->tray_host = connected;
            // The exchange stores the new value and yields the old one, so two reports of
            // "connected" in a row cause at most one callback.
            if (self->m_hosted.exchange(connected) != bool(connected) && self->m_state->callbacks.tray_host_changed)
                self->m_state->callbacks.tray_host_changed(self->m_id, connected);
        }),
        new WeakTray(tray), +[](gpointer data, GClosure*) { delete static_cast<WeakTray*>(data); }, GConnectFlags(0));
    app_indicator_set_status(tray->m_indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    // The click entry is named after the tray's tooltip (the product name).
    tray->m_click_text = config.tooltip.empty() ? "Open" : config.tooltip;
    app_indicator_set_title(tray->m_indicator.get(), config.tooltip.c_str());
    // The click text and this flag must be set before the first rebuild, which reads both.
    tray->m_menu_on_left_click = config.menu_on_left_click;
    tray->rebuild_menu();
    return tray;
}

GtkTray::~GtkTray()
{
    // The lambda takes its own reference and the member then lets go, so hiding the icon and
    // dropping this tray's reference both happen on the UI thread. Moving the lambda into the post
    // leaves no reference behind on the calling thread. The indicator is empty when creation
    // failed.
    auto finish = [indicator = m_indicator] {
        if (indicator)
            app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    };
    m_indicator = {};
    if (m_state->on_ui_thread())
        finish();
    else
        m_state->post(std::move(finish));
}

void GtkTray::rebuild_menu()
{
    // The indicator needs a menu even when the app has none: an empty one then.
    GtkWidget* menu = gtk_menu_new();
    Menu entries;
    // With two app entries and the flag off, the menu holds four items: click, separator and the
    // two entries. With no app entries it holds the click item alone, without a separator.
    if (!m_menu_on_left_click) {
        entries.push_back(MenuItem::item(CLICK_ITEM_ID, m_click_text));
        if (!m_menu.empty())
            entries.push_back(MenuItem::separator());
    }
    entries.insert(entries.end(), m_menu.begin(), m_menu.end());
    // The handler copies the state pointer and the id instead of using the tray, so a choice does
    // not depend on the tray still existing.
    fill_menu(GTK_MENU_SHELL(menu), entries, [state = m_state, id = m_id](const std::string& item) {
        if (item == CLICK_ITEM_ID) {
            if (state->callbacks.tray_event)
                state->callbacks.tray_event(id, TrayEvent { TrayEvent::Kind::Click, MouseButton::Left, true });
        } else if (state->callbacks.tray_menu_event) {
            state->callbacks.tray_menu_event(id, item);
        }
    });
    gtk_widget_show(menu);
    app_indicator_set_menu(m_indicator.get(), GTK_MENU(menu));
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    // The click entry was added first, so it is the first child, and a middle click on the icon
    // activates it. Null clears the target when the flag is on. Freeing the list leaves the
    // widgets alone.
    app_indicator_set_secondary_activate_target(
        m_indicator.get(), !m_menu_on_left_click && children ? GTK_WIDGET(children->data) : nullptr);
    g_list_free(children);
}

Status GtkTray::set_menu(const Menu& menu)
{
    // The call waits for the result, so capturing the arguments by reference is sound. From
    // another thread with the loop stopped it returns an error and the stored menu stays as it
    // was.
    return m_state->call([&]() -> Status {
        m_menu = menu;
        rebuild_menu();
        return {};
    });
}

Status GtkTray::set_title(const std::optional<std::string>& title)
{
    return m_state->call([&]() -> Status {
        // No title becomes an empty label, which removes the text beside the icon.
        app_indicator_set_label(m_indicator.get(), title ? title->c_str() : "", "");
        return {};
    });
}

Status GtkTray::set_tooltip(const std::optional<std::string>& tooltip)
{
    return m_state->call([&]() -> Status {
        // Only the indicator's title changes; the click entry keeps the text it got at creation.
        app_indicator_set_title(m_indicator.get(), tooltip.value_or("").c_str());
        return {};
    });
}

Status GtkTray::set_show_menu_on_left_click(bool on)
{
    return m_state->call([&]() -> Status {
        // An unchanged setting skips the rebuild, which would replace the menu for nothing.
        if (m_menu_on_left_click != on) {
            m_menu_on_left_click = on;
            rebuild_menu();
        }
        return {};
    });
}

}
