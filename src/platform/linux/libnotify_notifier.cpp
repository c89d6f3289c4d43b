#include "platform/linux/libnotify_notifier.h"

#include <libnotify/notify.h>

#include <memory>
#include <string_view>

namespace platform::linux_desktop {

namespace {

using ClickHandler = std::function<void()>;

void on_default_action(NotifyNotification*, char*, gpointer data)
{
    auto* handler = static_cast<ClickHandler*>(data);
    if (*handler)
        (*handler)();
}

void delete_handler(gpointer data)
{
    delete static_cast<ClickHandler*>(data);
}

// The notification keeps itself alive until the server reports it closed, so
// that its action can still arrive.
void on_closed(NotifyNotification* notification, gpointer)
{
    g_object_unref(notification);
}

}

std::string escape_markup(const std::string& text)
{
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(escaped);
    g_free(escaped);
    return result;
}

std::string body_for_server(const std::string& text, bool server_reads_markup)
{
    return server_reads_markup ? escape_markup(text) : text;
}

bool server_reads_body_markup()
{
    GList* capabilities = notify_get_server_caps();
    bool markup = false;
    for (GList* item = capabilities; item; item = item->next)
        markup = markup || std::string_view(static_cast<const char*>(item->data)) == "body-markup";
    g_list_free_full(capabilities, g_free);
    return markup;
}

LibnotifyNotifier::LibnotifyNotifier(std::string app_name)
    : m_app_name(std::move(app_name))
{
}

bool LibnotifyNotifier::install()
{
    // notify_init is not thread-safe; running it once here on the UI thread
    // makes every later call safe from any thread.
    const bool ready = notify_is_initted() || notify_init(m_app_name.c_str());
    m_available = ready;
    return ready;
}

bool LibnotifyNotifier::available() const
{
    return m_available;
}

std::expected<void, std::string> LibnotifyNotifier::send(
    const Notification& notification, std::function<void()> on_click)
{
    if (!m_available)
        return std::unexpected("notifications are not available");
    const std::string body = body_for_server(notification.body, server_reads_body_markup());
    NotifyNotification* n
        = notify_notification_new(notification.title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    if (!n)
        return std::unexpected("could not create the notification");
    notify_notification_set_app_name(n, m_app_name.c_str());
    if (notification.sound)
        notify_notification_set_hint(n, "sound-name", g_variant_new_string("message-new-instant"));
    else
        notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
    if (on_click)
        notify_notification_add_action(
            n, "default", "Open", on_default_action, new ClickHandler(std::move(on_click)), delete_handler);
    g_signal_connect(n, "closed", G_CALLBACK(on_closed), nullptr);

    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
        std::string message = error ? error->message : "the notification server did not accept it";
        g_clear_error(&error);
        g_object_unref(n);
        return std::unexpected("Notification failed: " + message);
    }
    return {};
}

bool notification_server_answers()
{
    gchar* name = nullptr;
    gchar* vendor = nullptr;
    gchar* version = nullptr;
    gchar* spec_version = nullptr;
    const bool answered = notify_get_server_info(&name, &vendor, &version, &spec_version);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec_version);
    return answered;
}

bool LibnotifyNotifier::server_answers()
{
    return m_available && notification_server_answers();
}

AuthorizationStatus LibnotifyNotifier::authorization_status()
{
    if (!m_available)
        return AuthorizationStatus::Unsupported;
    return server_answers() ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
}

bool LibnotifyNotifier::request_authorization()
{
    return server_answers();
}

}
