#include "host/gtk/gtk_window_internal.h"

#include "host/bridge_message.h"
#include "host/gtk/view_trace.h"

#include <string>

namespace host::gtk {

namespace {

// How far the view's page is, for the trace.
std::string load_state(WebKitWebView* view)
{
    const char* uri = webkit_web_view_get_uri(view);
    return "loading " + std::to_string(webkit_web_view_is_loading(view)) + " responsive "
        + std::to_string(webkit_web_view_get_is_web_process_responsive(view)) + " progress "
        + std::to_string(webkit_web_view_get_estimated_load_progress(view)) + " uri " + (uri ? uri : "-");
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

void GtkWindowImpl::build_web_view(const std::string& bridge_script)
{
    const WindowConfig& c = m_config;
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
    if (view_trace_on()) {
        std::string peer_label = "none";
        for (const auto& [label, weak] : m_state->windows)
            if (auto window = weak.lock(); window && peer && window->web_view() == peer)
                peer_label
                    = label + " (" + load_state(peer) + ", destroyed " + std::to_string(window->m_destroyed) + ")";
        view_trace(c.label, "view built, related to " + peer_label);
    }
}

void GtkWindowImpl::connect_web_view_signals(const Weak& self)
{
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
    connect(m_web_view.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto window = lock(data);
        if (!window)
            return;
        if (view_trace_on())
            view_trace(window->m_config.label,
                "load-changed " + std::to_string(int(event)) + "; " + load_state(window->web_view()));
        if (event == WEBKIT_LOAD_STARTED) {
            window->m_page_loaded = false;
            window->m_load_failed = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            // A load this one replaced may have reported its failure after this one began.
            window->m_load_failed = false;
        } else if (event == WEBKIT_LOAD_FINISHED) {
            window->m_page_loaded = !window->m_load_failed;
        }
    }),
        self);
    connect(m_web_view.get(), "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) -> gboolean {
            if (auto window = lock(data)) {
                if (view_trace_on())
                    view_trace(window->m_config.label,
                        std::string("load-failed ") + (uri ? uri : "-") + ": " + (error ? error->message : "-"));
                window->m_load_failed = true;
            }
            return FALSE;
        }),
        self);
    connect(m_web_view.get(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            // A crashed page would leave a blank window behind, so the window
            // loads its page again. Not a reload: a page whose process ended
            // before it had arrived would reload the blank page the view
            // starts with, and a popup waiting for its page would never show.
            if (auto window = lock(data)) {
                view_trace(window->m_config.label, "web-process-terminated");
                window->load_start_page();
            }
        }),
        self);
    if (view_trace_on())
        for (const char* property : { "notify::is-loading", "notify::is-web-process-responsive", "notify::uri" })
            connect(m_web_view.get(), property, G_CALLBACK(+[](WebKitWebView* view, GParamSpec* spec, gpointer data) {
                if (auto window = lock(data))
                    view_trace(
                        window->m_config.label, std::string(g_param_spec_get_name(spec)) + " now; " + load_state(view));
            }),
                self);
}

void GtkWindowImpl::load_start_page()
{
    m_page_loaded = false;
    m_load_failed = false;
    view_trace(m_config.label, "load_uri " + start_url(m_config.url));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_web_view.get()), start_url(m_config.url).c_str());
}

Result<bool> GtkWindowImpl::page_loaded() const
{
    return on_ui([&]() -> Result<bool> { return m_page_loaded; });
}

Status GtkWindowImpl::load_page_again()
{
    return on_ui([&]() -> Status {
        load_start_page();
        return {};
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
                if (view_trace_on())
                    view_trace("a view", "script failed: " + message + "; " + load_state(WEBKIT_WEB_VIEW(source)));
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

}
