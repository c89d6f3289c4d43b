#include "host/gtk/gtk_window.h"

#include "host/bridge_message.h"
#include "host/gtk/pixbuf.h"
#include "host/gtk/window_shape.h"

#include <cmath>

namespace host::gtk {

namespace {

using Weak = std::weak_ptr<GtkWindowImpl>;

// Signal handlers hold the window weakly: a handler that fires after the
// window object is gone does nothing.
gulong connect(gpointer instance, const char* signal, GCallback handler, const Weak& self)
{
    return g_signal_connect_data(
        instance, signal, handler, new Weak(self), +[](gpointer data, GClosure*) { delete static_cast<Weak*>(data); },
        GConnectFlags(0));
}

std::shared_ptr<GtkWindowImpl> lock(gpointer data)
{
    return static_cast<Weak*>(data)->lock();
}

std::optional<Monitor> monitor_info(GdkMonitor* monitor)
{
    if (!monitor)
        return std::nullopt;
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const std::int64_t scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor {
        model ? model : "",
        { geometry.width * scale, geometry.height * scale },
        { geometry.x * scale, geometry.y * scale },
        double(scale),
        { work.x * scale, work.y * scale },
        { work.width * scale, work.height * scale },
    };
}

GdkMonitor* primary_or_first(GdkDisplay* display)
{
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

std::string start_url(const std::string& url)
{
    if (url.starts_with(std::string(APP_SCHEME) + "://"))
        return url;
    std::string_view path = url;
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return "tallomer://localhost/" + std::string(path);
}

std::string reply_text(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page's pending answer: WebKit's reply object and the script context its
// value must be made in. Answers once; an answer never given becomes an error
// so the page's promise always settles.
class PendingReply {
public:
    PendingReply(std::shared_ptr<BackendState> state, WebKitScriptMessageReply* reply, JSCContext* context)
        : m_state(std::move(state))
        , m_reply(webkit_script_message_reply_ref(reply))
        , m_context(GObjectPtr<JSCContext>::ref(context))
    {
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply()
    {
        auto finish = [reply = m_reply, answered = m_answered] {
            if (!answered)
                webkit_script_message_reply_return_error_message(reply, "The command gave no reply");
            webkit_script_message_reply_unref(reply);
        };
        if (m_state->on_ui_thread())
            finish();
        else
            m_state->post(finish);
    }

    // On the UI thread.
    void answer(const Reply& reply)
    {
        if (m_answered)
            return;
        m_answered = true;
        if (reply) {
            JSCValue* value = jsc_value_new_string(m_context.get(), reply_text(*reply).c_str());
            webkit_script_message_reply_return_value(m_reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(m_reply, reply.error().c_str());
        }
    }

private:
    std::shared_ptr<BackendState> m_state;
    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
    bool m_answered { false };
};

bool is_native_editing(const std::string& id)
{
    return id == "undo" || id == "redo" || id == "cut" || id == "copy" || id == "paste" || id == "select-all";
}

}

// The web view of an open window of the app, the main one first; none before the first.
WebKitWebView* GtkWindowImpl::process_peer(const BackendState& state)
{
    WebKitWebView* peer = nullptr;
    for (const auto& [label, weak] : state.windows) {
        const auto window = weak.lock();
        if (!window || !window->m_web_view)
            continue;
        if (label == "main")
            return WEBKIT_WEB_VIEW(window->m_web_view.get());
        if (!peer)
            peer = WEBKIT_WEB_VIEW(window->m_web_view.get());
    }
    return peer;
}

GtkWindowImpl::GtkWindowImpl(std::shared_ptr<BackendState> state, WindowConfig config)
    : m_state(std::move(state))
    , m_config(std::move(config))
{
}

Result<std::shared_ptr<GtkWindowImpl>> GtkWindowImpl::create(
    std::shared_ptr<BackendState> state, const WindowConfig& config, const std::string& bridge_script)
{
    if (!state->web_context)
        return std::unexpected("the web context is not ready: create windows once the event loop runs");
    auto window = std::shared_ptr<GtkWindowImpl>(new GtkWindowImpl(state, config));
    window->build(bridge_script);
    window->connect_signals();
    if (config.label == "main")
        window->attach_app_menu(state->app_menu);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(window->m_web_view.get()), start_url(config.url).c_str());
    if (config.visible) {
        if (!config.focus || !config.focusable)
            gtk_window_set_focus_on_map(GTK_WINDOW(window->m_window.get()), FALSE);
        gtk_widget_show(window->m_window.get());
        if (config.focus && config.focusable)
            gtk_window_present(GTK_WINDOW(window->m_window.get()));
    }
    return window;
}

void GtkWindowImpl::build(const std::string& bridge_script)
{
    const WindowConfig& c = m_config;
    m_window = GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(m_window.get());

    gtk_window_set_title(window, c.title.c_str());
    gtk_window_set_default_size(window, int(std::lround(c.width)), int(std::lround(c.height)));
    GdkGeometry hints {};
    int hint_mask = 0;
    if (c.min_width || c.min_height) {
        hints.min_width = int(std::lround(c.min_width.value_or(1)));
        hints.min_height = int(std::lround(c.min_height.value_or(1)));
        hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (c.max_width || c.max_height) {
        hints.max_width = int(std::lround(c.max_width.value_or(G_MAXSHORT)));
        hints.max_height = int(std::lround(c.max_height.value_or(G_MAXSHORT)));
        hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask)
        gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(hint_mask));
    gtk_window_set_resizable(window, c.resizable);
    if (!c.resizable)
        gtk_widget_set_size_request(m_window.get(), int(std::lround(c.width)), int(std::lround(c.height)));
    if (c.position)
        gtk_window_move(window, int(std::lround(c.position->x)), int(std::lround(c.position->y)));
    else
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, c.decorations);
    gtk_window_set_keep_above(window, c.always_on_top);
    if (!c.focusable) {
        gtk_window_set_accept_focus(window, FALSE);
        gtk_window_set_focus_on_map(window, FALSE);
    }
    if (c.visible_on_all_workspaces)
        gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, c.skip_taskbar);
    // GTK has no switch for the shadow: the window manager draws it or not.

    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    const gchar* const allow[] = { "tallomer://localhost/*", nullptr };
    for (const std::string* source : { &bridge_script, c.init_script ? &*c.init_script : nullptr }) {
        if (!source)
            continue;
        WebKitUserScript* script = webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(m_content.get(), script);
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), "tallomer", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, c.devtools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Nothing navigates back to a page left, so none is kept alive for it.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // The pages are small and their animations are small canvases: painting them
    // on the CPU costs far less than GL compositing of the whole window every
    // frame, which without a GPU (llvmpipe) took cores, and it keeps no GL buffers.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Every page of the app runs in one web process: a later window's view is
    // related to an open one's (and so takes its context), which costs no
    // second process and no second start-up.
    WebKitWebView* peer = process_peer(*m_state);
    GtkWidget* web_view
        = GTK_WIDGET(peer ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", peer, "user-content-manager",
                         m_content.get(), "settings", settings, nullptr)
                          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_state->web_context.get(),
                              "user-content-manager", m_content.get(), "settings", settings, nullptr));
    g_object_unref(settings);
    m_web_view = GObjectPtr<GtkWidget>::ref(web_view);

    if (c.transparent) {
        // Without a compositor an RGBA window would show black; stay opaque then.
        GdkScreen* screen = gtk_widget_get_screen(m_window.get());
        GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        if (visual && gdk_screen_is_composited(screen)) {
            gtk_widget_set_visual(m_window.get(), visual);
            gtk_widget_set_app_paintable(m_window.get(), TRUE);
            const GdkRGBA clear { 0, 0, 0, 0 };
            webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web_view), &clear);
        } else if (c.shape_without_compositor) {
            cut_to_shape(m_window.get(), *c.shape_without_compositor);
        }
    }

    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m_box), web_view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), m_box);
    gtk_widget_show_all(m_box);
}

void GtkWindowImpl::connect_signals()
{
    const Weak self = weak_from_this();
    connect(m_content.get(), "script-message-with-reply-received::tallomer",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                        gpointer data) -> gboolean {
            if (auto window = lock(data))
                window->on_script_message(value, reply);
            else
                webkit_script_message_reply_return_error_message(reply, "The window is closed");
            return TRUE;
        }),
        self);
    connect(m_web_view.get(), "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) -> gboolean {
            if (auto window = lock(data))
                return window->on_decide_policy(decision, type);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        self);
    // Links with a target and window.open: the policy above refuses them; never make a view.
    connect(m_web_view.get(), "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), self);
    connect(m_web_view.get(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
            // A crashed page would leave a blank window behind.
            if (lock(data))
                webkit_web_view_reload(view);
        }),
        self);

    GtkWidget* window = m_window.get();
    connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
        if (auto w = lock(data)) {
            w->m_focused = true;
            w->report(WindowEventKind::Focused);
        }
        return FALSE;
    }),
        self);
    connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        if (auto w = lock(data)) {
            w->m_focused = false;
            w->report(WindowEventKind::Blurred);
        }
        return FALSE;
    }),
        self);
    connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
        if (auto w = lock(data))
            w->on_configure(event);
        return FALSE;
    }),
        self);
    connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        if (auto w = lock(data))
            w->report(WindowEventKind::CloseRequested);
        return FALSE;
    }),
        self);
    connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        if (auto w = lock(data))
            w->on_destroyed();
    }),
        self);
    for (const char* signal : { "key-press-event", "key-release-event" })
        connect(window, signal, G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            auto w = lock(data);
            return w ? w->on_key(event) : FALSE;
        }),
            self);
}

GtkWindowImpl::~GtkWindowImpl()
{
    // Handlers hold this object weakly, so from here on they do nothing.
    auto finish = [state = m_state, label = m_config.label, window = m_window, web_view = m_web_view,
                      content = m_content, destroyed = m_destroyed] {
        if (!destroyed && window)
            gtk_widget_destroy(window.get());
        if (auto it = state->windows.find(label); it != state->windows.end() && it->second.expired())
            state->windows.erase(it);
    };
    m_window = {};
    m_web_view = {};
    m_content = {};
    if (m_state->on_ui_thread())
        finish();
    else
        m_state->post(std::move(finish));
}

template<typename F> auto GtkWindowImpl::on_ui(F&& f) const -> decltype(f())
{
    return m_state->call([self = shared_from_this(), &f]() -> decltype(f()) {
        if (auto status = self->alive(); !status)
            return std::unexpected(status.error());
        return f();
    });
}

Status GtkWindowImpl::alive() const
{
    if (m_destroyed)
        return std::unexpected("window `" + m_config.label + "` is closed");
    return {};
}

Status GtkWindowImpl::show()
{
    return on_ui([&]() -> Status {
        gtk_widget_show(m_window.get());
        return {};
    });
}

Status GtkWindowImpl::hide()
{
    return on_ui([&]() -> Status {
        gtk_widget_hide(m_window.get());
        return {};
    });
}

Status GtkWindowImpl::set_focus()
{
    return on_ui([&]() -> Status {
        gtk_window_present(GTK_WINDOW(m_window.get()));
        return {};
    });
}

Status GtkWindowImpl::unminimize()
{
    return on_ui([&]() -> Status {
        gtk_window_deiconify(GTK_WINDOW(m_window.get()));
        return {};
    });
}

Status GtkWindowImpl::destroy()
{
    return on_ui([&]() -> Status {
        gtk_widget_destroy(m_window.get());
        return {};
    });
}

Status GtkWindowImpl::set_icon(const Image& icon)
{
    return on_ui([&]() -> Status {
        auto pixbuf = pixbuf_from_image(icon);
        if (!pixbuf)
            return std::unexpected(pixbuf.error());
        set_window_icon(GTK_WINDOW(m_window.get()), pixbuf->get());
        return {};
    });
}

Status GtkWindowImpl::request_attention()
{
    return on_ui([&]() -> Status {
        // A focused window has the user's attention already; the hint would only linger.
        if (!gtk_window_is_active(GTK_WINDOW(m_window.get())))
            gtk_window_set_urgency_hint(GTK_WINDOW(m_window.get()), TRUE);
        return {};
    });
}

namespace {

void resize_to(GtkWindow* window, int width, int height)
{
    // A window the user may not resize keeps to its size request, so that is what moves.
    if (!gtk_window_get_resizable(window))
        gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
    gtk_window_resize(window, width, height);
}

}

Status GtkWindowImpl::set_size(const Size& size)
{
    return on_ui([&]() -> Status {
        const double scale = gtk_widget_get_scale_factor(m_window.get());
        LogicalSize logical = std::holds_alternative<LogicalSize>(size)
            ? std::get<LogicalSize>(size)
            : LogicalSize { double(std::get<PhysicalSize>(size).width) / scale,
                  double(std::get<PhysicalSize>(size).height) / scale };
        if (!(logical.width >= 1 && logical.height >= 1))
            return std::unexpected("invalid window size");
        resize_to(GTK_WINDOW(m_window.get()), int(std::lround(logical.width)), int(std::lround(logical.height)));
        return {};
    });
}

Status GtkWindowImpl::set_position(const Position& position)
{
    return on_ui([&]() -> Status {
        const double scale = gtk_widget_get_scale_factor(m_window.get());
        LogicalPosition logical = std::holds_alternative<LogicalPosition>(position)
            ? std::get<LogicalPosition>(position)
            : LogicalPosition { double(std::get<PhysicalPosition>(position).x) / scale,
                  double(std::get<PhysicalPosition>(position).y) / scale };
        gtk_window_move(GTK_WINDOW(m_window.get()), int(std::lround(logical.x)), int(std::lround(logical.y)));
        return {};
    });
}

Status GtkWindowImpl::set_visible_on_all_workspaces(bool on)
{
    return on_ui([&]() -> Status {
        if (on)
            gtk_window_stick(GTK_WINDOW(m_window.get()));
        else
            gtk_window_unstick(GTK_WINDOW(m_window.get()));
        return {};
    });
}

Result<bool> GtkWindowImpl::is_minimized() const
{
    return on_ui([&]() -> Result<bool> {
        GdkWindow* gdk = gtk_widget_get_window(m_window.get());
        return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    });
}

Result<bool> GtkWindowImpl::is_visible() const
{
    return on_ui([&]() -> Result<bool> { return bool(gtk_widget_get_visible(m_window.get())); });
}

Result<bool> GtkWindowImpl::is_focused() const
{
    return on_ui([&]() -> Result<bool> { return m_focused || gtk_window_is_active(GTK_WINDOW(m_window.get())); });
}

Result<PhysicalSize> GtkWindowImpl::outer_size() const
{
    return on_ui([&]() -> Result<PhysicalSize> {
        const std::int64_t scale = gtk_widget_get_scale_factor(m_window.get());
        if (GdkWindow* gdk = gtk_widget_get_window(m_window.get())) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalSize { frame.width * scale, frame.height * scale };
        }
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
        return PhysicalSize { width * scale, height * scale };
    });
}

Result<PhysicalSize> GtkWindowImpl::inner_size() const
{
    return on_ui([&]() -> Result<PhysicalSize> {
        const std::int64_t scale = gtk_widget_get_scale_factor(m_window.get());
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
        return PhysicalSize { width * scale, height * scale };
    });
}

Result<PhysicalPosition> GtkWindowImpl::outer_position() const
{
    return on_ui([&]() -> Result<PhysicalPosition> {
        const std::int64_t scale = gtk_widget_get_scale_factor(m_window.get());
        if (GdkWindow* gdk = gtk_widget_get_window(m_window.get())) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalPosition { frame.x * scale, frame.y * scale };
        }
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(m_window.get()), &x, &y);
        return PhysicalPosition { x * scale, y * scale };
    });
}

Result<double> GtkWindowImpl::scale_factor() const
{
    return on_ui([&]() -> Result<double> { return double(gtk_widget_get_scale_factor(m_window.get())); });
}

Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() const
{
    return on_ui([&]() -> Result<std::optional<Monitor>> {
        GdkDisplay* display = gtk_widget_get_display(m_window.get());
        GdkWindow* gdk = gtk_widget_get_window(m_window.get());
        return monitor_info(gdk ? gdk_display_get_monitor_at_window(display, gdk) : primary_or_first(display));
    });
}

Result<std::optional<Monitor>> GtkWindowImpl::primary_monitor() const
{
    return on_ui([&]() -> Result<std::optional<Monitor>> {
        return monitor_info(primary_or_first(gtk_widget_get_display(m_window.get())));
    });
}

void GtkWindowImpl::eval(std::string script)
{
    auto run = [self = weak_from_this(), script = std::move(script)] {
        auto window = self.lock();
        if (!window || window->m_destroyed)
            return;
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(window->m_web_view.get()), script.c_str(),
            gssize(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    if (m_state->on_ui_thread())
        run();
    else
        m_state->post(std::move(run));
}

void GtkWindowImpl::evaluate(const std::string& body, std::function<void(Result<std::string>)> done)
{
    if (m_destroyed) {
        done(std::unexpected(alive().error()));
        return;
    }
    using Done = std::function<void(Result<std::string>)>;
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(m_web_view.get()), body.c_str(), gssize(body.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> finish(static_cast<Done*>(data));
            GError* error = nullptr;
            JSCValue* value
                = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                std::string message = error ? error->message : "script failed";
                if (error)
                    g_error_free(error);
                (*finish)(std::unexpected(message));
                return;
            }
            gchar* json = jsc_value_to_json(value, 0);
            (*finish)(std::string(json ? json : "null"));
            g_free(json);
            g_object_unref(value);
        },
        new Done(std::move(done)));
}

void GtkWindowImpl::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto pending = std::make_shared<PendingReply>(m_state, reply, jsc_value_get_context(value));
    std::string text;
    if (jsc_value_is_string(value)) {
        gchar* chars = jsc_value_to_string(value);
        text = chars ? chars : "";
        g_free(chars);
    }
    auto message = parse_bridge_message(text);
    if (!message) {
        pending->answer(std::unexpected(message.error()));
        return;
    }

    // WebKit does not say which frame posted the message. The bridge is only
    // put into the top frame of our own pages and every navigation elsewhere
    // is refused, so what is left to check is that the view still shows one.
    const bool from_app_origin = !m_destroyed && is_app_uri(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_web_view.get())));

    IpcRequest request;
    request.window_label = m_config.label;
    request.from_app_origin = from_app_origin;
    request.name = std::move(message->name);
    request.payload = std::move(message->payload);
    request.respond = [state = m_state, pending](Reply answer) {
        if (state->on_ui_thread())
            pending->answer(answer);
        else
            state->post([pending, answer = std::move(answer)] { pending->answer(answer); });
    };
    if (m_state->callbacks.ipc)
        m_state->callbacks.ipc(std::move(request));
}

gboolean GtkWindowImpl::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Never download: a response the view cannot show is dropped.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string address = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Everything else, a dropped file's file:// address included, stays out of the view.
    webkit_policy_decision_ignore(decision);
    if (!is_app_uri(uri) && m_state->callbacks.navigation_refused)
        m_state->callbacks.navigation_refused(address);
    return TRUE;
}

void GtkWindowImpl::on_configure(const GdkEventConfigure* event)
{
    const GdkRectangle now { event->x, event->y, event->width, event->height };
    const GdkRectangle before = m_last_geometry;
    m_last_geometry = now;
    if (now.x != before.x || now.y != before.y)
        report(WindowEventKind::Moved);
    if (now.width != before.width || now.height != before.height)
        report(WindowEventKind::Resized);
}

gboolean GtkWindowImpl::on_key(const GdkEventKey* event)
{
    if (!m_menu_bar)
        return FALSE;
    const bool is_alt = event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R;
    if (event->type == GDK_KEY_RELEASE) {
        // A lone Alt press and release toggles the menu bar, as F10 opens it.
        if (is_alt && m_alt_alone) {
            m_alt_alone = false;
            if (gtk_widget_get_visible(m_menu_bar))
                gtk_widget_hide(m_menu_bar);
            else
                gtk_widget_show(m_menu_bar);
            return TRUE;
        }
        return FALSE;
    }
    m_alt_alone = is_alt;
    const auto modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_F10 && modifiers == 0) {
        gtk_widget_show(m_menu_bar);
        gtk_menu_shell_select_first(GTK_MENU_SHELL(m_menu_bar), FALSE);
        return TRUE;
    }
    const guint key = gdk_keyval_to_lower(event->keyval);
    for (const auto& binding : m_menu_bindings) {
        if (binding.accelerator.key == key && binding.accelerator.modifiers == modifiers) {
            on_menu_item(binding.id);
            return TRUE;
        }
    }
    return FALSE;
}

namespace {

// Grows the window by the menu bar's height while the bar shows, and gives that height back when it hides.
void grow_for_menu_bar(GtkWindow* window, GtkWidget* bar, bool shown)
{
    static const char* const ADDED = "tallomer-menu-bar-height";
    int added = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(bar), ADDED));
    if (shown == (added > 0))
        return;
    if (shown) {
        gtk_widget_get_preferred_height(bar, nullptr, &added);
        if (added <= 0)
            return;
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    resize_to(window, width, height + (shown ? added : -added));
    g_object_set_data(G_OBJECT(bar), ADDED, GINT_TO_POINTER(shown ? added : 0));
}

}

void GtkWindowImpl::attach_app_menu(const std::optional<Menu>& menu)
{
    if (m_menu_bar) {
        gtk_widget_destroy(m_menu_bar);
        m_menu_bar = nullptr;
        m_menu_bindings.clear();
    }
    if (!menu || m_destroyed)
        return;
    m_menu_bar = gtk_menu_bar_new();
    gtk_widget_set_no_show_all(m_menu_bar, TRUE);
    fill_menu(
        GTK_MENU_SHELL(m_menu_bar), *menu,
        [self = weak_from_this()](const std::string& id) {
            if (auto window = self.lock())
                window->on_menu_item(id);
        },
        &m_menu_bindings);
    // The web view handles its own editing keys; binding them here would take them away from it.
    std::erase_if(m_menu_bindings, [](const MenuBinding& b) { return is_native_editing(b.id); });
    g_signal_connect(m_menu_bar, "deactivate",
        G_CALLBACK(+[](GtkMenuShell* bar, gpointer) { gtk_widget_hide(GTK_WIDGET(bar)); }), nullptr);
    // The bar's height goes on top of the window's, so the page keeps its height and never scrolls for it.
    g_signal_connect(m_menu_bar, "show",
        G_CALLBACK(+[](GtkWidget* bar, gpointer window) { grow_for_menu_bar(GTK_WINDOW(window), bar, true); }),
        m_window.get());
    g_signal_connect(m_menu_bar, "hide",
        G_CALLBACK(+[](GtkWidget* bar, gpointer window) { grow_for_menu_bar(GTK_WINDOW(window), bar, false); }),
        m_window.get());
    gtk_box_pack_start(GTK_BOX(m_box), m_menu_bar, FALSE, FALSE, 0);
}

void GtkWindowImpl::on_menu_item(const std::string& id)
{
    WebKitWebView* view = WEBKIT_WEB_VIEW(m_web_view.get());
    // The platform's own entries act on this window; the rest are the app's.
    static const std::pair<const char*, const char*> editing[] = {
        { "undo", WEBKIT_EDITING_COMMAND_UNDO },
        { "redo", WEBKIT_EDITING_COMMAND_REDO },
        { "cut", WEBKIT_EDITING_COMMAND_CUT },
        { "copy", WEBKIT_EDITING_COMMAND_COPY },
        { "paste", WEBKIT_EDITING_COMMAND_PASTE },
        { "select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL },
    };
    for (auto [name, command] : editing) {
        if (id == name) {
            webkit_web_view_execute_editing_command(view, command);
            return;
        }
    }
    if (id == "minimize")
        gtk_window_iconify(GTK_WINDOW(m_window.get()));
    else if (id == "close-window")
        gtk_window_close(GTK_WINDOW(m_window.get()));
    else if (id == "hide" && m_state->tray_host)
        gtk_widget_hide(m_window.get());
    else if (id == "hide")
        // No tray to bring it back from: the window list keeps it.
        gtk_window_iconify(GTK_WINDOW(m_window.get()));
    else if (m_state->callbacks.menu_event)
        m_state->callbacks.menu_event(id);
}

void GtkWindowImpl::on_destroyed()
{
    m_destroyed = true;
    m_menu_bar = nullptr;
    if (auto it = m_state->windows.find(m_config.label);
        it != m_state->windows.end() && it->second.lock().get() == this)
        m_state->windows.erase(it);
    report(WindowEventKind::Destroyed);
}

void GtkWindowImpl::report(WindowEventKind kind)
{
    if (m_state->callbacks.window_event)
        m_state->callbacks.window_event(m_config.label, WindowEvent { kind });
}

}
