#pragma once
// A GTK window holding one WebKit web view of the app's origin.

#include "host/gtk/backend_state.h"
#include "host/gtk/menu_builder.h"

#include <gtk/gtk.h>

namespace host::gtk {

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    // On the UI thread.
    static Result<std::shared_ptr<GtkWindowImpl>> create(
        std::shared_ptr<BackendState> state, const WindowConfig& config, const std::string& bridge_script);
    GtkWindowImpl(const GtkWindowImpl&) = delete;
    GtkWindowImpl& operator=(const GtkWindowImpl&) = delete;
    ~GtkWindowImpl() override;

    const std::string& label() const override { return m_config.label; }

    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status unminimize() override;
    Status destroy() override;
    Status set_icon(const Image& icon) override;
    Status set_size(const Size& size) override;
    Status set_position(const Position& position) override;
    Status set_visible_on_all_workspaces(bool on) override;
    Status request_attention() override;

    Result<bool> is_minimized() const override;
    Result<bool> is_visible() const override;
    Result<bool> is_focused() const override;
    Result<PhysicalSize> outer_size() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<PhysicalPosition> outer_position() const override;
    Result<double> scale_factor() const override;
    Result<std::optional<Monitor>> current_monitor() const override;
    Result<std::optional<Monitor>> primary_monitor() const override;

    void eval(std::string script) override;
    Result<bool> page_loaded() const override;
    Status load_page_again() override;

    // --- UI thread ---
    // Puts the application menu on this window (none removes it).
    void attach_app_menu(const std::optional<Menu>& menu);
    // Runs `body` as an async function in the top frame; `done` gets its JSON result.
    void evaluate(const std::string& body, std::function<void(Result<std::string>)> done);
    // Asks for the window's page at its start address, as when the window was built.
    void load_start_page();
    // The toplevel; null once destroyed.
    // The window's web view.
    WebKitWebView* web_view() const { return WEBKIT_WEB_VIEW(m_web_view.get()); }
    GtkWindow* gtk_window() const { return m_destroyed ? nullptr : GTK_WINDOW(m_window.get()); }

private:
    GtkWindowImpl(std::shared_ptr<BackendState> state, WindowConfig config);

    static WebKitWebView* process_peer(const BackendState& state);
    void build(const std::string& bridge_script);
    void build_web_view(const std::string& bridge_script);
    void connect_signals();
    void connect_web_view_signals(const std::weak_ptr<GtkWindowImpl>& self);
    template<typename F> auto on_ui(F&& f) const -> decltype(f());
    Status alive() const;

    // Signal handlers, on the UI thread.
    void on_script_message(JSCValue* value, WebKitScriptMessageReply* reply);
    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void on_configure(const GdkEventConfigure* event);
    gboolean on_key(const GdkEventKey* event);
    void on_destroyed();
    void on_menu_item(const std::string& id);
    void report(WindowEventKind kind);

    std::shared_ptr<BackendState> m_state;
    const WindowConfig m_config;

    // Owned by the UI thread; references of our own so the pointers outlive a
    // window the user closed.
    GObjectPtr<GtkWidget> m_window;
    GObjectPtr<GtkWidget> m_web_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    GtkWidget* m_box { nullptr };
    GtkWidget* m_menu_bar { nullptr };
    std::vector<MenuBinding> m_menu_bindings;
    bool m_alt_alone { false };
    bool m_destroyed { false };
    bool m_focused { false };
    // The height the window opened at or its page last set, in logical points.
    double m_opening_height { 0 };
    // The page has finished loading since it was last asked for; a failed load has not.
    bool m_page_loaded { false };
    bool m_load_failed { false };
    GdkRectangle m_last_geometry { 0, 0, 0, 0 };
};

}
