#include "host/gtk/gtk_backend.h"

#include "host/gtk/about_dialog.h"
#include "host/gtk/backend_state.h"
#include "host/gtk/gtk_tray.h"
#include "host/gtk/gtk_window.h"
#include "host/gtk/pixbuf.h"
#include "host/gtk/view_trace.h"
#include "host/gtk/web_processes.h"
#include "host/startup_trace.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace host::gtk {

namespace {

constexpr std::string_view APP_ORIGIN = "tallomer://localhost";
constexpr const char* IDENTIFIER = "com.wrenfold.tallomer";
// How long an exit waits at most for WebKit to store what the pages wrote.
constexpr std::chrono::milliseconds WEBKIT_FLUSH_LIMIT { 1500 };

std::filesystem::path default_website_data_dir()
{
    return std::filesystem::path(g_get_user_data_dir()) / IDENTIFIER / "webview";
}
std::filesystem::path default_runtime_dir()
{
    return std::filesystem::path(g_get_user_runtime_dir()) / IDENTIFIER;
}

// The label of the window whose view made `request`; empty when it is none of ours.
std::string requesting_window(const BackendState& state, WebKitURISchemeRequest* request)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    for (const auto& [label, weak] : state.windows)
        if (auto window = weak.lock(); window && window->web_view() == view)
            return label;
    return {};
}

void serve_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* state = static_cast<BackendState*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Asset> asset;
    if (is_app_uri(uri) && state->callbacks.serve) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        const std::string request_path = path && *path ? path : "/";
        if (view_trace_on())
            view_trace(requesting_window(*state, request), "request " + request_path);
        if (!state->page_requested) {
            state->page_requested = true;
            startup_mark("first page request " + request_path);
        }
        if (state->hold_request && state->hold_request(requesting_window(*state, request), request_path)) {
            state->held_requests.push_back(GObjectPtr<WebKitURISchemeRequest>::ref(request));
            return;
        }
        asset = state->callbacks.serve(request_path);
    }
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(asset->bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    if (asset->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

GObjectPtr<WebKitWebContext> make_web_context(BackendState& state)
{
    std::error_code ignored;
    std::filesystem::create_directories(state.website_data_dir, ignored);
    const auto cache_dir = state.website_data_dir / "cache";
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", state.website_data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    // The web process checks its own footprint by reading its smaps, about
    // 60 ms of CPU each time; every 30 s (the default) that was most of what a
    // minimised, tracking app cost. Our page's memory moves slowly.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, 300.0);
    auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,
        "website-data-manager", manager.get(), "memory-pressure-settings", pressure, nullptr)));
    webkit_memory_pressure_settings_free(pressure);
    // One page of our own, loaded once: no memory cache of resources for pages to come.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context.get(), APP_SCHEME, serve_request, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);
    return context;
}

// The pages' web processes still running as children of this process.
std::size_t web_processes_running()
{
    std::size_t running = 0;
    for (const auto& process : child_web_processes())
        running += process.state != "Z";
    return running;
}

// Closes every window with its page and waits until the pages' web processes
// have ended, so that all the pages wrote (local storage) has been handed to
// WebKit's network process, which stores it when this process ends without
// tearing anything down. Bounded, so that quitting stays prompt.
void close_web_views(BackendState& state)
{
    // The app has had its exit; closing windows now must not ask for another.
    state.callbacks.window_event = nullptr;
    state.callbacks.exit_requested = nullptr;
    auto windows = state.windows;
    for (auto& [label, window] : windows)
        if (auto open = window.lock())
            (void)open->destroy();
    state.held_requests.clear();
    state.web_context = {};

    const auto deadline = std::chrono::steady_clock::now() + WEBKIT_FLUSH_LIMIT;
    while (web_processes_running() > 0 && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

gboolean on_exit_signal(gpointer data)
{
    auto* state = static_cast<BackendState*>(data);
    if (state->callbacks.exit_requested)
        state->callbacks.exit_requested(0);
    return G_SOURCE_CONTINUE;
}

}

bool is_app_uri(const char* uri)
{
    if (!uri)
        return false;
    const std::string_view text = uri;
    return text == APP_ORIGIN || (text.starts_with(APP_ORIGIN) && text[APP_ORIGIN.size()] == '/');
}

void BackendState::post(std::function<void()> work)
{
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GtkBackend::GtkBackend(GtkBackendOptions options)
    : m_state(std::make_shared<BackendState>())
{
    m_state->website_data_dir
        = options.website_data_dir.empty() ? default_website_data_dir() : options.website_data_dir;
    m_state->runtime_dir = options.runtime_dir.empty() ? default_runtime_dir() : options.runtime_dir;
    m_state->window_memory_file = options.window_memory_file.empty()
        ? m_state->website_data_dir.parent_path() / "window-memory.json"
        : options.window_memory_file;
    // WebKit's UI-process monitor reads the system's memory figures every
    // second for as long as the app runs, minimised or not; our one small page
    // keeps no caches worth dropping on a warning. A user's own setting wins.
    // Set here, before any thread of ours or WebKit's reads the environment.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
}

GtkBackend::~GtkBackend() = default;

void GtkBackend::run(BackendCallbacks callbacks)
{
    m_state->ui_thread = std::this_thread::get_id();
    m_state->callbacks = std::move(callbacks);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "Failed to initialize GTK: cannot open the display\n";
        std::cerr.flush();
        std::_Exit(1);
    }

    // Signals become exit requests, so the run-loop callback sees them like any other.
    const guint signal_sources[] = {
        g_unix_signal_add(SIGTERM, on_exit_signal, m_state.get()),
        g_unix_signal_add(SIGINT, on_exit_signal, m_state.get()),
        g_unix_signal_add(SIGHUP, on_exit_signal, m_state.get()),
    };

    startup_mark("gtk ready");
    m_state->web_context = make_web_context(*m_state);
    startup_mark("web context made");
    m_state->post([state = m_state] {
        if (state->callbacks.ready)
            state->callbacks.ready();
    });

    m_state->loop_running = true;
    gtk_main();
    m_state->loop_running = false;

    // Work posted before the loop ended still runs, so no caller waits forever.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    close_web_views(*m_state);
    for (guint source : signal_sources)
        g_source_remove(source);
}

void GtkBackend::quit()
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void GtkBackend::post(std::function<void()> work)
{
    m_state->post(std::move(work));
}

bool GtkBackend::on_ui_thread() const
{
    return m_state->on_ui_thread();
}

Result<std::shared_ptr<Window>> GtkBackend::create_window(const WindowConfig& config, const std::string& bridge_script)
{
    if (auto it = m_state->windows.find(config.label); it != m_state->windows.end() && !it->second.expired())
        return std::unexpected("a window with label `" + config.label + "` already exists");
    auto window = GtkWindowImpl::create(m_state, config, bridge_script);
    if (!window)
        return std::unexpected(window.error());
    m_state->windows.insert_or_assign(config.label, *window);
    return std::shared_ptr<Window>(*window);
}

std::shared_ptr<Tray> GtkBackend::create_tray(const TrayConfig& config)
{
    return GtkTray::create(m_state, config);
}

Status GtkBackend::set_app_menu(const Menu& menu)
{
    // Linux has no global menu bar: the menu lives in the main window, shown by F10 or Alt.
    m_state->app_menu = menu;
    if (auto it = m_state->windows.find("main"); it != m_state->windows.end())
        if (auto main = it->second.lock())
            main->attach_app_menu(menu);
    return {};
}

void GtkBackend::show_about(const AboutInfo& about)
{
    show_about_dialog(*m_state, about);
}

std::future<Result<std::string>> GtkBackend::evaluate(const std::string& label, const std::string& body)
{
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    m_state->post([state = m_state, answer, label, body] {
        auto it = state->windows.find(label);
        auto window = it == state->windows.end() ? nullptr : it->second.lock();
        if (!window) {
            answer->set_value(std::unexpected("no window `" + label + "`"));
            return;
        }
        window->evaluate(body, [answer](Result<std::string> result) { answer->set_value(std::move(result)); });
    });
    return future;
}

void GtkBackend::hold_requests(std::function<bool(const std::string& label, const std::string& path)> hold)
{
    (void)m_state->call([&]() -> Status {
        m_state->hold_request = std::move(hold);
        return {};
    });
}

std::future<Status> GtkBackend::save_screenshot(const std::filesystem::path& png)
{
    auto answer = std::make_shared<std::promise<Status>>();
    auto future = answer->get_future();
    m_state->post([answer, png] {
        GdkWindow* root = gdk_get_default_root_window();
        const int width = gdk_window_get_width(root);
        const int height = gdk_window_get_height(root);
        auto shot = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(root, 0, 0, width, height));
        if (!shot) {
            answer->set_value(std::unexpected(std::string("could not read the screen")));
            return;
        }
        std::error_code ignored;
        std::filesystem::create_directories(png.parent_path(), ignored);
        answer->set_value(save_png(shot.get(), png));
    });
    return future;
}

}
