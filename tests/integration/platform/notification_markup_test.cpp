// Notification bodies against a notification server on the session bus that
// lists, or does not list, the "body-markup" capability.

#include "platform/linux/libnotify_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs a notifier against an in-process notification server and checks which body text arrives.
// The server lives on its own thread, bus connection and GLib main context, so its replies are
// dispatched while the test thread is inside a send. Both threads share the capability list, the
// recorded bodies and the state flags under one mutex. Construction waits for the outcome of
// claiming the bus name, and owned() has to be checked before anything is sent. The capability
// list is then swapped between sends on the same running server.
constexpr const char* INTERFACE_XML = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// A notification server on its own bus connection and thread that records
// the bodies it is given.
class FakeNotificationServer {
public:
    // The thread starts in the constructor body, when every member it uses already exists. The
    // wait ends on success, on failure or after 10 s and reports none of these itself, so the
    // caller has to ask owned().
    explicit FakeNotificationServer(std::vector<std::string> capabilities)
        : m_capabilities(std::move(capabilities))
    {
        m_thread = std::thread([this] { serve(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return m_owned || m_failed; });
    }

    // The flag is set before the wakeup, so the serving loop finds it when its blocking iteration
    // returns. Joining here keeps the members alive until the thread has finished with them.
    ~FakeNotificationServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        if (m_context)
            g_main_context_wakeup(m_context);
        m_thread.join();
    }

    bool owned() const
    {
        std::lock_guard lock(m_mutex);
        return m_owned;
    }

    std::vector<std::string> bodies() const
    {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

    // Clearing the recorded bodies together with the swap means that bodies() afterwards holds
    // just what arrived under the new list.
    void set_capabilities(std::vector<std::string> capabilities)
    {
        std::lock_guard lock(m_mutex);
        m_capabilities = std::move(capabilities);
        m_bodies.clear();
    }

private:
    void serve()
    {
        m_context = g_main_context_new();
        // GDBus delivers method calls and name callbacks to the context that is the thread default
        // at registration. Pushing this one first makes them run in the loop below, on this
        // thread.
        g_main_context_push_thread_default(m_context);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        // A private connection instead of the process-wide shared one gives the server its own
        // unique bus name, apart from the client in the same process. The message-bus flag makes
        // GLib send the Hello call a bus expects.
        GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(address,
                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                       | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                   nullptr, nullptr, &error)
                                       : nullptr;
        g_free(address);
        g_clear_error(&error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
        guint object = 0;
        guint name = 0;
        if (bus && node) {
            // The two null entries are the property getter and setter; the interface declares no
            // properties.
            static const GDBusInterfaceVTable vtable { &FakeNotificationServer::on_call, nullptr, nullptr, {} };
            object = g_dbus_connection_register_object(
                bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this, nullptr, nullptr);
            // The replace flag takes the name over only from an owner that permits it. Otherwise
            // the second callback, for a name not obtained or lost, sets m_failed and ends the
            // constructor's wait early.
            name = g_bus_own_name_on_connection(
                bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
                +[](GDBusConnection*, const gchar*, gpointer self) {
                    auto* server = static_cast<FakeNotificationServer*>(self);
                    std::lock_guard lock(server->m_mutex);
                    server->m_owned = true;
                    server->m_changed.notify_all();
                },
                +[](GDBusConnection*, const gchar*, gpointer self) {
                    auto* server = static_cast<FakeNotificationServer*>(self);
                    std::lock_guard lock(server->m_mutex);
                    server->m_failed = true;
                    server->m_changed.notify_all();
                },
                this, nullptr);
        } else {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            m_changed.notify_all();
        }
        // The lock is dropped before the blocking iteration, because the callbacks dispatched from
        // it lock the same non-recursive mutex.
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_stop)
                    break;
            }
            g_main_context_iteration(m_context, TRUE);
        }
        // Teardown runs in reverse: the name and the object go while the connection is still open,
        // then pending messages are flushed before the close. A zero id means that the step was
        // never reached or failed.
        if (name)
            g_bus_unown_name(name);
        if (object)
            g_dbus_connection_unregister_object(bus, object);
        if (bus) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        if (node)
            g_dbus_node_info_unref(node);
        // Runs whatever the teardown left ready, without blocking, while the context is still this
        // thread's default.
        while (g_main_context_iteration(m_context, FALSE)) { }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* server = static_cast<FakeNotificationServer*>(self);
        const std::string_view name(method);
        if (name == "GetCapabilities") {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            std::lock_guard lock(server->m_mutex);
            for (const auto& capability : server->m_capabilities)
                g_variant_builder_add(&list, "s", capability.c_str());
            // Building the "(as)" value consumes the list builder, so it needs no clearing.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
        } else if (name == "Notify") {
            const gchar* body = nullptr;
            // Index 4 is the fifth argument of Notify, the body, after the application name, the
            // replaced id, the icon and the summary. "&s" borrows the string from the parameters,
            // so it is copied into m_bodies before the reply.
            g_variant_get_child(parameters, 4, "&s", &body);
            {
                std::lock_guard lock(server->m_mutex);
                server->m_bodies.emplace_back(body ? body : "");
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
        } else {
            // CloseNotification ends up here; a null value replies with an empty tuple, which fits
            // a method without out arguments.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    std::vector<std::string> m_capabilities;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Set once the name is acquired and not cleared if it is lost later; m_failed records that
    // separately.
    bool m_owned { false };
    bool m_failed { false };
    bool m_stop { false };
    std::vector<std::string> m_bodies;
    GMainContext* m_context { nullptr };
    std::thread m_thread;
};

TEST(NotificationMarkup, BodyIsEscapedOnlyForServersThatReadMarkup)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a session bus";
    platform::linux_desktop::LibnotifyNotifier notifier;
    ASSERT_TRUE(notifier.install());
    const std::string body = "You're working on <Design> & more";

    struct Case {
        std::vector<std::string> capabilities;
        std::string shown;
    };
    // One server for all cases: the client keeps to the server it first found.
    FakeNotificationServer server({});
    ASSERT_TRUE(server.owned());
    for (const auto& c : { Case { { "body", "actions" }, body },
             Case { { "body", "body-markup", "actions" }, platform::linux_desktop::escape_markup(body) } }) {
        server.set_capabilities(c.capabilities);
        const auto sent = notifier.send({ "n1", "Tallomer", body, false }, nullptr);
        ASSERT_TRUE(sent) << sent.error();
        // Comparing the whole list also proves that exactly one notification arrived. The
        // capability count in the message tells the cases apart: 2 without markup, 3 with it.
        EXPECT_EQ(server.bodies(), std::vector<std::string> { c.shown }) << c.capabilities.size();
    }
    // Guards the cases above: if escaping left this body unchanged, both would expect the same
    // text and prove nothing.
    EXPECT_NE(platform::linux_desktop::escape_markup(body), body);
}

}
