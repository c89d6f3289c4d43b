// The real binary under Xvfb at start: one running copy per data folder, and
// the older data folder moved before anything creates the new one.

#include "app_process.h"
#include "db/activity_store.h"
#include "db/database.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sqlite3.h>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::store_token;
using tallomer::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Reports once the main window's page has loaded, with what it read from the
// stored keys; with `?track` in the start script it also starts a timer and
// tracking for it, as the timer screen does.
constexpr const char* PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  window.addEventListener('load', async () => {
    const result = {};
    try { result.kept = await ipc.invoke('kv_read', { key: 'e2e_kept' }); } catch (e) { result.kept = 'error: ' + e; }
    if (TRACK) {
      try {
        const started = await ipc.invoke('api_request', {
          method: 'POST',
          path: '/workspaces/ws_acme/time/timer/start',
          body: { projectCode: 'WEB', taskCode: 'WEB-14', sectionId: 'sec_web14_design' },
        });
        result.sessionId = JSON.parse(started.body).data.id;
        await ipc.invoke('start_tracking', { sessionId: result.sessionId, taskId: 'WEB-14', workspaceId: 'ws_acme' });
        result.tracking = true;
      } catch (e) {
        result.error = String(e);
      }
    }
    await ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body: result });
  });
})();
)JS";

std::string probe(bool track)
{
    std::string text = PROBE;
    // Replaces the first match, which is the condition of the probe's `if`: "if (TRACK)" becomes
    // "if (true)" or "if (false)". The search respects case, so 'start_tracking' and
    // `result.tracking` are left alone.
    text.replace(text.find("TRACK"), 5, track ? "true" : "false");
    return text;
}

// The X display of the test, closed on every path.
struct XDisplay {
    // Null when no display can be opened. The destructor allows for that, but the Xlib calls do
    // not, so a test has to check it before use.
    Display* display { XOpenDisplay(nullptr) };
    ~XDisplay()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// The process that owns `window`, as the toolkit announced it; 0 when unknown.
long owner_pid(Display* display, Window window)
{
    // With True the atom is looked up and not created: None means no client has used the name yet,
    // so no window can carry the property.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    // The call also reports Success for a window without the property, with a count of 0. Hence
    // the checks on count and format before the value is read.
    if (pid_atom != None
        && XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data)
            == Success
        && data && count == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    // Memory may be handed back even when the checks above refuse the value, so it is freed on its
    // own condition. Xlib returns 32-bit items as an array of long, which is why the pid is read
    // through a long pointer.
    if (data)
        XFree(data);
    return pid;
}

// The main window of the process `pid`: the one titled "Tallomer" at any depth
// (a window manager puts its frame in between). Other processes' windows of
// the same title, such as this test program's own, are passed over.
std::optional<Window> main_window_of(Display* display, Window under, long pid)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // A window whose children cannot be listed counts as having no match, and the search goes on
    // with its siblings.
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            // Title and process must both match. With two copies running, the title alone could
            // pick the wrong one's window.
            if (std::string(name) == "Tallomer" && owner_pid(display, children[i]) == pid) {
                XWindowAttributes attributes {};
                // The toplevel, not the small leader window the toolkit also names.
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.width > 100)
                    found = children[i];
            }
            XFree(name);
        }
        // A child is tested first and then searched through before its next sibling, so a toplevel
        // inside a window manager's frame is found one level down. The loop ends at the first
        // match.
        if (!found)
            found = main_window_of(display, children[i], pid);
    }
    if (children)
        XFree(children);
    return found;
}

bool viewable(Display* display, Window window)
{
    XWindowAttributes attributes {};
    // IsViewable asks that the window and all its ancestors are mapped. A window whose frame has
    // been hidden by the window manager therefore counts as not viewable, even if it is still
    // mapped itself.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Waits up to `timeout` for the window to be viewable (or not).
bool becomes_viewable(Display* display, Window window, bool wanted, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The state is read before the clock, so even a timeout of zero looks once.
    while (viewable(display, window) != wanted) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

int count_rows(const fs::path& db_file, const std::string& id)
{
    // Gives -1 when the database cannot be opened or asked, which keeps that apart from 0, a
    // readable database without the row.
    sqlite3* raw = nullptr;
    // Read-only also means that a missing file is an error and is not created empty. SQLite may
    // hand out a handle even when opening fails, so the failing branch closes it too.
    if (sqlite3_open_v2(db_file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return -1;
    }
    sqlite3_stmt* statement = nullptr;
    int rows = -1;
    if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM activity_entries WHERE id = ?1", -1, &statement, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
    }
    // The statement has to be finalised first: sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    return rows;
}

// A notification server on the session bus that records what it is sent.
class NotificationServer {
public:
    NotificationServer()
    {
        // A context of its own lets the server answer on its thread while the test's thread is
        // blocked waiting for the app.
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        // Started in the constructor's body and not in its initialiser list, so the mutex and the
        // list declared after `m_thread` exist before a call can arrive.
        m_thread = std::thread([this] {
            // GDBus delivers method calls and name callbacks to the context that is the thread's
            // default when they are registered, so this has to come before both registrations.
            g_main_context_push_thread_default(m_context);
            GError* error = nullptr;
            m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            // Without a session bus the thread still runs its loop, so the destructor can end it
            // as usual; wait_owned() is what reports the failure.
            if (m_connection) {
                GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACE, nullptr);
                static const GDBusInterfaceVTable vtable { &NotificationServer::on_call, nullptr, nullptr, {} };
                g_dbus_connection_register_object(m_connection, "/org/freedesktop/Notifications", node->interfaces[0],
                    &vtable, this, nullptr, nullptr);
                g_dbus_node_info_unref(node);
                // Asked for after the object is registered, so a client that sees the name finds
                // the object behind it.
                m_owner = g_bus_own_name_on_connection(m_connection, "org.freedesktop.Notifications",
                    G_BUS_NAME_OWNER_FLAGS_REPLACE, &NotificationServer::on_owned, nullptr, this, nullptr);
            }
            g_clear_error(&error);
            g_main_loop_run(m_loop);
            if (m_owner)
                g_bus_unown_name(m_owner);
            g_clear_object(&m_connection);
            g_main_context_pop_thread_default(m_context);
        });
    }
    ~NotificationServer()
    {
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        // The thread uses the loop and the context to its last line, so both are released after it
        // has ended.
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    bool wait_owned()
    {
        // 100 tries 50 ms apart, so about 5 s at most.
        for (int i = 0; i < 100; ++i) {
            if (m_has_name.load())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // "title\nbody" of each notification so far.
    std::vector<std::string> received()
    {
        // Returned as a copy, since the server's thread may append while the caller is still
        // reading.
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    static constexpr const char* INTERFACE = R"XML(
<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>)XML";

    static void on_owned(GDBusConnection*, const gchar*, gpointer self)
    {
        static_cast<NotificationServer*>(self)->m_has_name = true;
    }
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<NotificationServer*>(data);
        const std::string name = method;
        if (name == "GetCapabilities") {
            const gchar* caps[] = { "body", "actions", nullptr };
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "e2e", "tallomer", "1", "1.2"));
        } else if (name == "Notify") {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            // Arguments count from 0: application name, replaced id, icon, summary, body. "&s"
            // borrows the text from `parameters`, so it is copied into the list before the call is
            // answered.
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_received.push_back(std::string(summary ? summary : "") + "\n" + (body ? body : ""));
            }
            // Counted after the push, so the first id is 1; 0 is not a valid notification id.
            // Reading the size without the lock works because the list is changed on this thread
            // alone.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(self->m_received.size())));
        } else {
            // CloseNotification has no result, and a null value sends an empty reply. Without a
            // reply the caller would wait until its timeout.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GMainContext* m_context { nullptr };
    GMainLoop* m_loop { nullptr };
    GDBusConnection* m_connection { nullptr };
    guint m_owner { 0 };
    std::atomic<bool> m_has_name { false };
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_received;
};

// Gives a test its own service and its own empty home folder, so the app starts with exactly the
// data the test has laid out and the requests counted are its own.
class Launch : public testing::Test {
protected:
    void SetUp() override
    {
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
    }

    std::map<std::string, std::string> env(bool track) const
    {
        const auto script = home.path() / (track ? "probe-track.js" : "probe.js");
        // The unnamed stream is closed at the end of the statement, so the script is complete on
        // disk before an app is started with it.
        std::ofstream(script) << probe(track);
        auto env = tallomer::testing::app_environment(*fake, home.path());
        env["TALLOMER_E2E_SCRIPT"] = script.string();
        return env;
    }

    fs::path data_home() const { return home.path() / "data"; }
    fs::path artifacts() const { return fs::path(TALLOMER_ARTIFACTS) / "e2e"; }

    std::unique_ptr<FakeService> fake;
    TempDir home { "tallomer-e2e-launch-" };
};

// Two older folders are laid out at once, so the test covers both the move and the choice between
// them: `older` must be taken and `oldest` left alone.
TEST_F(Launch, OlderDataFolderIsMovedIntoPlaceWithItsUnsentActivityAndStoredKeys)
{
    const auto older = data_home() / "com.wrenfold.hourlooms";
    const auto oldest = data_home() / "com.hourlooms.app";
    const auto current = data_home() / "com.wrenfold.tallomer";
    {
        // The connection lives in this block, so the database is closed before the app starts and
        // moves its folder.
        auto connection = db::init_db(older);
        ASSERT_TRUE(connection) << connection.error();
        db::ActivityEntry entry;
        entry.id = "6f1f0d4e-9a53-4a52-8a3e-2b1c5d7e9f01";
        entry.session_id = "ses_older";
        entry.task_id = "WEB-14";
        entry.app_name = "Editor";
        entry.window_title = "notes.txt";
        entry.started_at = "2026-12-15T09:00:00+00:00";
        entry.ended_at = "2026-12-15T09:02:00+00:00";
        entry.duration = 120;
        entry.metadata_json = R"({"exe_path":"editor"})";
        entry.created_at = entry.started_at;
        auto written = db::insert_entry(**connection, entry);
        ASSERT_TRUE(written) << written.error();
    }
    // The quotes belong to the stored JSON text. The page and the moved file must both give back
    // the same characters, quotes included.
    std::ofstream(older / "kv-e2e_kept.json") << R"("from the older build")";
    fs::create_directories(oldest);
    std::ofstream(oldest / "marker") << "oldest";

    AppProcess app(TALLOMER_BINARY, env(false), home.path() / "stderr.txt");
    auto reports = fake->wait_for_requests("/api/e2e/report", 1, 60s);
    ASSERT_TRUE(reports) << reports.error();
    ASSERT_EQ(reports->size(), 1u) << "the page never reported";
    EXPECT_EQ((*reports)[0]["body"]["kept"], R"("from the older build")");

    // The folders are inspected after the app has exited, so neither the database nor the key file
    // is still being written.
    app.signal(SIGTERM);
    auto status = app.wait(30s);
    ASSERT_TRUE(status) << "the app did not exit after SIGTERM";
    EXPECT_EQ(*status, 0);

    EXPECT_FALSE(fs::exists(older)) << "the older folder stayed where it was";
    // A result of 0 would mean the row was lost in the move, -1 that the database is not at its
    // new place or cannot be read.
    EXPECT_EQ(count_rows(current / "hourlooms.db", "6f1f0d4e-9a53-4a52-8a3e-2b1c5d7e9f01"), 1);
    std::ifstream kept(current / "kv-e2e_kept.json");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, R"("from the older build")");
    EXPECT_TRUE(fs::is_directory(current / "webview")) << "the web view keeps its storage in the moved folder";
    EXPECT_TRUE(fs::exists(oldest / "marker")) << "only the newer of the two older folders moves";
}

TEST_F(Launch, SecondLaunchOnTheSameDataFolderRaisesTheRunningCopyAndExitsZero)
{
    auto token = fake->issue_token();
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(store_token(*token)) << "secret-tool could not store the token";

    // Minimising is a request to the window manager; without one running, XIconifyWindow would
    // have no effect and the wait further down would fail.
    AppProcess window_manager("/usr/bin/openbox", {}, home.path() / "stderr-openbox.txt");
    AppProcess first(TALLOMER_BINARY, env(true), home.path() / "stderr-first.txt");
    auto reports = fake->wait_for_requests("/api/e2e/report", 1, 60s);
    ASSERT_TRUE(reports) << reports.error();
    ASSERT_EQ(reports->size(), 1u) << "the first copy never reported";
    // A missing "tracking" reads as false. The dumped body then shows the error text the probe
    // caught.
    ASSERT_EQ((*reports)[0]["body"].value("tracking", false), true) << (*reports)[0]["body"].dump();
    XDisplay x;
    ASSERT_NE(x.display, nullptr);
    std::optional<Window> main;
    // Up to 100 looks 100 ms apart, about 10 s: the page can report before its window is in the
    // server's tree.
    for (int i = 0; i < 100 && !(main = main_window_of(x.display, DefaultRootWindow(x.display), first.pid())); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(main) << "no main window of the first copy";
    ASSERT_TRUE(becomes_viewable(x.display, *main, true, 10s));

    // The user has minimised the window (as its title bar's button does) before launching again.
    XIconifyWindow(x.display, *main, DefaultScreen(x.display));
    // Xlib buffers requests; this sends the minimise request and waits until the server has
    // processed it. False keeps events that have already arrived.
    XSync(x.display, False);
    ASSERT_TRUE(becomes_viewable(x.display, *main, false, 10s));

    // Started with the tracking probe as well, so if it ran as a full copy it would leave a second
    // report and a second timer start at the service.
    AppProcess second(TALLOMER_BINARY, env(true), home.path() / "stderr-second.txt");
    auto status = second.wait(20s);
    ASSERT_TRUE(status) << "the second launch kept running";
    EXPECT_EQ(*status, 0);

    // The window found earlier is the one watched, so a new window opened by either copy would not
    // satisfy this.
    EXPECT_TRUE(becomes_viewable(x.display, *main, true, 10s))
        << "the running copy's window did not come forward; the second launch said:\n"
        << tallomer::testing::run_command("cat '" + (home.path() / "stderr-second.txt").string() + "'");
    EXPECT_TRUE(first.running());

    // A second copy would have loaded its page, started its own timer and
    // tracked beside the first; the second launch has ended, so nothing more can come.
    auto all_reports = fake->requests("/api/e2e/report");
    ASSERT_TRUE(all_reports);
    EXPECT_EQ(all_reports->size(), 1u);
    auto starts = fake->requests("/api/workspaces/ws_acme/time/timer/start");
    ASSERT_TRUE(starts);
    EXPECT_EQ(starts->size(), 1u);
    std::this_thread::sleep_for(3s); // the restore animation ends before the picture
    EXPECT_TRUE(tallomer::testing::screenshot(artifacts() / "second-launch-raised.png"));

    first.signal(SIGTERM);
    auto first_status = first.wait(30s);
    ASSERT_TRUE(first_status) << "the first copy did not exit after SIGTERM";
    EXPECT_EQ(*first_status, 0);
}

TEST_F(Launch, AFirstStartOnADataFolderThatCannotBeWrittenTellsTheUserWhy)
{
    // Must own the name before the app starts, because the notification is sent during a start
    // that then ends.
    NotificationServer notifications;
    ASSERT_TRUE(notifications.wait_owned()) << "could not own the notification name on the session bus";

    // The place of the data folder is taken by a file: nothing can be stored there.
    fs::create_directories(data_home());
    // A plain file under the folder's exact name makes creating the folder fail whatever the
    // user's rights are, root included.
    std::ofstream(data_home() / "com.wrenfold.tallomer") << "not a folder";

    AppProcess app(TALLOMER_BINARY, env(false), home.path() / "stderr.txt");
    auto status = app.wait(60s);
    ASSERT_TRUE(status) << "the app kept running without a store";
    EXPECT_NE(*status, 0);

    std::ifstream err_file(home.path() / "stderr.txt");
    const std::string err((std::istreambuf_iterator<char>(err_file)), {});
    EXPECT_NE(err.find("Failed to init DB: "), std::string::npos) << err;

    // Read after the app has exited, so the message must have been delivered before the process
    // ended, not just queued.
    const auto received = notifications.received();
    ASSERT_EQ(received.size(), 1u) << err;
    // The server joins title and body with a line break, so this one prefix checks the whole title
    // and the start of the body. The next check wants the folder's path named somewhere in the
    // text.
    EXPECT_TRUE(received[0].starts_with("Entries cannot be saved\nTallomer cannot start: ")) << received[0];
    EXPECT_NE(received[0].find((data_home() / "com.wrenfold.tallomer").string()), std::string::npos) << received[0];
}

}
