#pragma once
// The tray icon as an Ayatana AppIndicator (StatusNotifierItem).
//
// An indicator has no click of its own: the panel opens its menu on a left
// click. When the app wants left clicks (menu_on_left_click false), the menu
// gets a first entry named after the tooltip that stands for the click, and
// the same entry is the indicator's middle-click (secondary activate) target;
// both raise a released left-button click.

#include "host/gtk/backend_state.h"

#include <gtk/gtk.h>

#include <atomic>

typedef struct _AppIndicator AppIndicator;

namespace host::gtk {

class GtkTray final : public Tray, public std::enable_shared_from_this<GtkTray> {
public:
    // On the UI thread; null when no indicator can be made at all.
    static std::shared_ptr<GtkTray> create(std::shared_ptr<BackendState> state, const TrayConfig& config);
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;
    ~GtkTray() override;

    const std::string& id() const override { return m_id; }
    Status set_menu(const Menu& menu) override;
    Status set_title(const std::optional<std::string>& title) override;
    Status set_tooltip(const std::optional<std::string>& tooltip) override;
    Status set_show_menu_on_left_click(bool on) override;
    bool hosted() const override { return m_hosted.load(); }

    // For tests: the indicator's own view of itself (UI thread).
    AppIndicator* indicator() const { return m_indicator.get(); }

private:
    GtkTray(std::shared_ptr<BackendState> state, std::string id);
    void rebuild_menu();

    std::shared_ptr<BackendState> m_state;
    const std::string m_id;
    // Set on the UI thread from the indicator's connection; read from any.
    std::atomic<bool> m_hosted { false };
    // --- UI thread ---
    GObjectPtr<AppIndicator> m_indicator;
    Menu m_menu;
    std::string m_click_text;
    bool m_menu_on_left_click { true };
};

}
