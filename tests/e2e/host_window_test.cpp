// The real GTK backend, in process, under Xvfb: windows, pages of the app's
// origin, the bridge, events, the access table and the tray as the app sees them.

#include "app_process.h"
#include "config/config.h"
#include "host/app.h"
#include "host/assets.h"
#include "host/gtk/gtk_backend.h"
#include "host/gtk/gtk_tray.h"
#include "host/gtk/menu_builder.h"
#include "host/gtk/pixbuf.h"
#include "platform/fake/desktop.h"
#include "platform/fake/notification_permission.h"
#include "platform/platform.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

using namespace std::chrono_literals;
// Values as the page gives them back; key order is not part of what is checked.
using Json = nlohmann::json;

namespace {

// The title, heading and events line are placeholders that APP_JS overwrites. A title still
// reading "loading" means the script has not yet got past its listen call, or has found no bridge.
constexpr const char* INDEX_HTML = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>loading</title>
<style>body{font:16px sans-serif;background:#f4f1ea;color:#222;margin:16px}h1{font-size:20px}</style>
<script type="module" src="/app.js"></script></head>
<body><h1 id="heading">Tallomer host test</h1><p id="events">no events yet</p></body></html>
)HTML";

// `__ready` resolves to 'ok' after the bridge has answered the listen call, so an event emitted
// once a test has seen 'ok' cannot come too early for the page. `__events` grows for as long as
// the page lives, across tests, which is why later tests look at its last element and not at the
// whole list.
constexpr const char* APP_JS = R"JS(
const ipc = window.__TALLOMER_IPC__;
window.__evalBlocked = (() => { try { eval('1'); return false; } catch (e) { return true; } })();
window.__events = [];
window.__ready = (async () => {
  if (!ipc) return 'no bridge';
  await ipc.listen('test:ping', (e) => {
    window.__events.push(e.payload);
    document.getElementById('events').textContent = 'events: ' + JSON.stringify(window.__events);
  });
  document.title = 'ready:' + ipc.label;
  document.getElementById('heading').textContent = 'Window ' + ipc.label + ', view ' + (window.__HOURLOOMS_VIEW__ || 'main');
  return 'ok';
})();
)JS";

// A page that paints nothing of its own: what shows is its web view's background,
// as before any page has painted.
constexpr const char* BARE_HTML
    = "<!doctype html><html style=\"background:transparent\"><head><meta charset=\"utf-8\"></head><body></body></html>";

std::vector<std::uint8_t> brotli(std::string_view text)
{
    // Sized for the worst case, so the encoder does not run out of room. `size` goes in as the
    // room available and comes back as the number of bytes written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()))
        throw std::runtime_error("brotli failed");
    // Cuts the worst-case buffer down to the stream; without this the stored asset would end in a
    // run of zero bytes.
    out.resize(size);
    return out;
}

std::filesystem::path artifacts_dir()
{
    // An empty variable counts as unset. The order is the environment, then the path built in at
    // compile time, then a folder relative to the working directory.
    if (const char* dir = std::getenv("TALLOMER_ARTIFACTS"); dir && *dir)
        return dir;
#ifdef TALLOMER_ARTIFACTS
    return TALLOMER_ARTIFACTS;
#else
    return "build/test-artifacts";
#endif
}

// One app for the whole suite: GTK runs once per process.
struct Env {
    // Members are initialised in the order they are declared: the compressed bytes first, then the
    // entries built from them, then the table built from the entries. Moving one of the vectors
    // below `entries` would build the table from a vector that does not exist yet.
    std::vector<std::uint8_t> index_stored = brotli(INDEX_HTML);
    std::vector<std::uint8_t> app_stored = brotli(APP_JS);
    std::vector<std::uint8_t> bare_stored = brotli(BARE_HTML);
    std::vector<host::AssetEntry> entries { { "/index.html", index_stored }, { "/app.js", app_stored },
        { "/bare.html", bare_stored } };
    // The app gets the address of this table, not a table of its own, so the Env has to outlive
    // the app's run. TearDownTestSuite therefore calls stop() before it deletes the Env.
    host::AssetTable assets { entries, {} };

    std::filesystem::path data_dir;
    // Not owned here: start() takes the address before the unique_ptr moves into the app. eval()
    // and the screenshot test use it to reach the backend past the app's own interface.
    host::gtk::GtkBackend* backend { nullptr };
    // Shared with the platform given to the app, so a test can read which addresses the app asked
    // the desktop to open.
    std::shared_ptr<platform::fake::FakeDesktop> desktop = std::make_shared<platform::fake::FakeDesktop>();
    host::AppHandle app;
    std::thread loop;
    // Filled by the loop thread when run() returns. A promise can be waited on with a time limit,
    // which joining a std::thread cannot.
    std::promise<int> exit_code;
    // Guards `menu_ids`, which the menu listener appends to while the test's own thread reads it.
    std::mutex menu_mutex;
    std::vector<std::string> menu_ids;

    void start()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tallomer-host-e2e.XXXXXX";
        data_dir = mkdtemp(pattern);
        auto gtk = std::make_unique<host::gtk::GtkBackend>(
            host::gtk::GtkBackendOptions { data_dir / "webview", data_dir / "run" });
        backend = gtk.get();

        auto platform = std::make_shared<platform::Platform>();
        platform->desktop = desktop;
        platform->notification_permission = std::make_shared<platform::fake::FakeNotificationPermission>(true);
        host::Context context;
        context.settings = std::make_shared<host::Settings>(config::build());
        context.assets = &assets;
        context.access = std::make_shared<host::AccessTable>(host::AccessTable::build());
        // Two by two pixels at four bytes each: 2 * 2 * 4 = 16 bytes.
        context.tray_icon = host::Image { 2, 2, std::vector<std::uint8_t>(16, 0xcc) };
        app = host::App::create(std::move(context), std::move(gtk), std::move(platform));
        // Returning false says the command is not one of ours; the page then gets the "Command
        // no_such not found" text that the bridge test checks. Returning true means the call has
        // been answered through respond().
        app->set_command_handler([](const host::AppHandle&, host::Invocation& call) {
            if (call.name != "e2e_echo")
                return false;
            // The label comes from the invocation and not from the page's payload, so the echo
            // also shows which window the app thinks is calling.
            call.respond(host::Json { { "echo", std::get<host::Json>(call.payload) }, { "label", call.window_label } });
            return true;
        });
        app->add_menu_listener([this](const host::AppHandle&, const std::string& id) {
            std::lock_guard lock(menu_mutex);
            menu_ids.push_back(id);
        });
        // run() keeps its thread until the app exits, so it gets one of its own. The tests stay on
        // the test runner's thread and hand anything that touches widgets to the UI thread through
        // app->post.
        loop = std::thread([this] { exit_code.set_value(app->run({})); });
    }

    void stop()
    {
        app->exit(0);
        // A promise gives out its future once; a second call of stop() on the same Env would throw
        // here.
        auto finished = exit_code.get_future();
        if (finished.wait_for(20s) == std::future_status::ready)
            loop.join();
        else
            loop.detach();
        // With an error code passed in, a folder that cannot be removed does not throw out of the
        // suite's teardown.
        std::error_code ignored;
        std::filesystem::remove_all(data_dir, ignored);
    }

    // The script's result parsed from the page's JSON text, or the error text.
    host::Result<Json> eval(const std::string& label, const std::string& body)
    {
        // `body` is the inside of an async function: it may use await, and what it returns is the
        // answer. Call this from the test's thread, because it blocks until the page has replied.
        auto future = backend->evaluate(label, body);
        if (future.wait_for(20s) != std::future_status::ready)
            return std::unexpected("no answer from the page within 20 s");
        auto text = future.get();
        if (!text)
            return std::unexpected(text.error());
        // A script that returns null arrives as the text "null" and becomes Json(nullptr), which
        // is a value and not an error.
        return Json::parse(*text);
    }

    // Asks until the page answers `expected` or the deadline passes; the last answer.
    host::Result<Json> eval_until(
        const std::string& label, const std::string& body, const Json& expected, std::chrono::seconds deadline = 30s)
    {
        // The deadline is looked at between questions, not during one. With the default 30 s, a
        // question asked at 29.9 s may still take its own 20 s, so the call can last close to 50
        // s.
        const auto until = std::chrono::steady_clock::now() + deadline;
        // Stays the result when the deadline is zero or negative, as the loop then never runs.
        host::Result<Json> last = std::unexpected("never asked");
        while (std::chrono::steady_clock::now() < until) {
            last = eval(label, body);
            // An error is not final: a window or page that is not there yet is simply asked again.
            // The caller sees the last error if the time runs out.
            if (last && *last == expected)
                return last;
            std::this_thread::sleep_for(100ms);
        }
        return last;
    }
};

// Set for the HostWindow suite alone. The free helpers below dereference it without a check, so
// they may be called from that suite's tests and nowhere else.
Env* env = nullptr;

// A key as the main window receives it from the display.
void press_key(guint keyval, GdkModifierType state)
{
    // Posted and not waited for: the key has not been handled when press_key returns. The values
    // are captured by copy because this call's frame may be gone by the time the UI thread gets to
    // them.
    env->app->post([keyval, state] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next) {
            GtkWidget* window = GTK_WIDGET(it->data);
            // Windows of other titles, such as the nudge, are skipped, and so is a window with no
            // GdkWindow yet, since the event has to name one.
            if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(window)), "Tallomer") != 0 || !gtk_widget_get_window(window))
                continue;
            GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
            // gdk_event_free drops a reference to the event's window, so the event must be given
            // one of its own. Without the ref, each key would take away a reference that belongs
            // to the widget.
            event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
            event->key.keyval = keyval;
            event->key.state = state;
            event->key.time = GDK_CURRENT_TIME;
            // Hands the event straight to the widget, without the X server, so the result does not
            // depend on which window has the keyboard focus.
            gtk_widget_event(window, event);
            gdk_event_free(event);
        }
        // Frees the list cells; the windows themselves belong to GTK.
        g_list_free(toplevels);
    });
}

GtkWidget* find_menu_bar(GtkWidget* widget)
{
    // Searches depth first and returns the first menu bar found, or null when the tree has none.
    // The widget returned is borrowed from its parent: no reference is added, so use it within the
    // same turn of the UI thread.
    if (GTK_IS_MENU_BAR(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* it = children; it && !found; it = it->next)
        found = find_menu_bar(GTK_WIDGET(it->data));
    g_list_free(children);
    return found;
}

// The laid-out height of the main window's menu bar, 0 while it is hidden or
// not laid out yet: a bar that was just shown keeps GTK's placeholder
// allocation (at -1, -1) until the window manager has answered the window's
// resize and the window lays out its children.
int menu_bar_height()
{
    // The callback may hold a reference to this local because get() below keeps the frame alive
    // until the value is set. Called on the UI thread, this would wait for a callback that can
    // never start.
    std::promise<int> height;
    auto answer = height.get_future();
    env->app->post([&height] {
        int value = 0;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next) {
            GtkWidget* bar = find_menu_bar(GTK_WIDGET(it->data));
            if (!bar || !gtk_widget_get_visible(bar))
                continue;
            GtkAllocation laid_out;
            gtk_widget_get_allocation(bar, &laid_out);
            // A placeholder at y = -1 leaves `value` at 0, so callers can poll for "laid out" by
            // comparing with 0. With several bars showing, the tallest one counts.
            if (laid_out.y >= 0)
                value = std::max(value, laid_out.height);
        }
        g_list_free(toplevels);
        height.set_value(value);
    });
    return answer.get();
}

class HostWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One Env is started before the first test and shared by all tests of the suite. Window
        // sizes, page events and menus therefore carry over from test to test, and some of the
        // tests depend on the order in which they are written.
        env = new Env;
        env->start();
    }
    static void TearDownTestSuite()
    {
        env->stop();
        delete env;
        env = nullptr;
    }

    void SetUp() override
    {
        // The page answers null until its module script has run, and is then awaited until its
        // listener is in place. 'no bridge' is not the expected answer either, so it is polled
        // until the deadline and then shown by the second assertion.
        auto ready = env->eval_until("main", "return window.__ready ? await window.__ready : null;", "ok");
        ASSERT_TRUE(ready.has_value()) << ready.error();
        ASSERT_EQ(*ready, "ok") << "the main page never became ready";
    }
};

// The 640 checked here is the starting height. It has to run before the resize test, which leaves
// the main window at 520.
TEST_F(HostWindow, MainWindowAppearsAtItsFixedWidth)
{
    auto main = env->app->window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->is_visible(), true);
    auto inner = main->inner_size();
    ASSERT_TRUE(inner.has_value()) << inner.error();
    EXPECT_EQ(inner->width, 420);
    EXPECT_EQ(inner->height, 640);
    // A window manager's frame, where one runs, adds to the outer size only.
    auto outer = main->outer_size();
    ASSERT_TRUE(outer.has_value()) << outer.error();
    EXPECT_GE(outer->width, 420);
    EXPECT_GE(outer->height, 640);
    auto monitor = main->current_monitor();
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    ASSERT_TRUE(monitor->has_value());
    EXPECT_GT((*monitor)->size.width, 0);
    // The work area is the monitor less any panels, so it may equal the monitor's width but not
    // exceed it.
    EXPECT_LE((*monitor)->work_area_size.width, (*monitor)->size.width);
    EXPECT_EQ(env->eval("main", "return document.title;"), Json("ready:main"));
}

TEST_F(HostWindow, PageLoadsFromTheAppsOriginUnderItsPolicy)
{
    EXPECT_EQ(env->eval("main", "return location.href;"), Json("tallomer://localhost/index.html"));
    // The policy header allows WebAssembly compilation but not eval.
    EXPECT_EQ(env->eval("main", "return window.__evalBlocked;"), Json(true));
    EXPECT_EQ(env->eval("main", "return Object.keys(window).includes('__TALLOMER_IPC__');"), Json(false))
        << "the bridge is not enumerable";
    // JSON has no undefined, so the script turns a missing view into null. The main window is
    // given no view by an init script, unlike the nudge below.
    EXPECT_EQ(env->eval("main", "return window.__HOURLOOMS_VIEW__ ?? null;"), Json(nullptr));
    // Every unknown path answers the page.
    EXPECT_EQ(env->eval("main",
                  "const r = await fetch('/some/route'); return [r.status, (await r.text()).includes('Tallomer host "
                  "test')];"),
        Json({ 200, true }));
}

TEST_F(HostWindow, BridgeCallAnswersAndErrorsArriveAsText)
{
    // The non-ASCII letter checks that text keeps its encoding on the way to the app and back.
    auto echoed = env->eval("main", "return await __TALLOMER_IPC__.invoke('e2e_echo', { n: 41, s: 'é' });");
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_EQ(*echoed, (Json { { "echo", { { "n", 41 }, { "s", "é" } } }, { "label", "main" } }));
    EXPECT_EQ(env->eval("main", "return await __TALLOMER_IPC__.invoke('plugin:app|version');"), Json("0.9.7"));
    // The page must be rejected with a plain string. An Error object has no enumerable properties
    // of its own and would come back as an empty object, not as this text.
    EXPECT_EQ(env->eval("main",
                  "try { await __TALLOMER_IPC__.invoke('no_such'); return 'resolved'; } catch (e) { return e; }"),
        Json("Command no_such not found"));
}

// Compares the whole event list, so it must run before other tests emit `test:ping` to the main
// page: a second event would make the list differ for good.
TEST_F(HostWindow, EmittedEventReachesThePage)
{
    env->app->emit("test:ping", Json { { "n", 1 } });
    // emit does not wait for the page, so the list may still be empty at the first question.
    auto events = env->eval_until("main", "return window.__events;", Json::array({ { { "n", 1 } } }));
    ASSERT_TRUE(events.has_value()) << events.error();
    EXPECT_EQ(*events, Json::array({ { { "n", 1 } } }));
}

TEST_F(HostWindow, MainWindowMayResizeItselfThroughTheBridge)
{
    auto reply = env->eval("main",
        "return await __TALLOMER_IPC__.invoke('plugin:window|set_size', { size: { type: 'Logical', width: 420, height: "
        "520 } });");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, Json(nullptr));
    // The command's null reply says the request was taken, not that the window has changed. The
    // new size is polled for because the window system applies it later.
    auto size = env->eval_until("main", "return (await __TALLOMER_IPC__.invoke('plugin:window|inner_size'));",
        Json { { "width", 420 }, { "height", 520 } });
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(*size, (Json { { "width", 420 }, { "height", 520 } }));
}

// The window stays open when the test ends, because the screenshot test at the end of the suite
// sends its event to it as well.
TEST_F(HostWindow, NudgeWindowGetsItsViewAndIsRefusedWindowCommands)
{
    host::WindowConfig nudge;
    nudge.label = "nudge-3";
    nudge.title = "Nudge";
    nudge.width = 360;
    nudge.height = 140;
    nudge.position = host::LogicalPosition { 880, 40 };
    nudge.resizable = false;
    nudge.decorations = false;
    nudge.always_on_top = true;
    nudge.skip_taskbar = true;
    nudge.focus = false;
    nudge.transparent = true;
    // The script must have set the view before the page's own module reads it for the heading; the
    // check below shows it reached this window.
    nudge.init_script = "window.__HOURLOOMS_VIEW__='nudge';";
    auto created = env->app->create_window(nudge);
    ASSERT_TRUE(created.has_value()) << created.error();

    auto ready = env->eval_until("nudge-3", "return window.__ready ? await window.__ready : null;", "ok");
    ASSERT_EQ(ready, Json("ok"));
    EXPECT_EQ(env->eval("nudge-3", "return window.__HOURLOOMS_VIEW__;"), Json("nudge"));
    EXPECT_EQ(env->eval("nudge-3", "return __TALLOMER_IPC__.label;"), Json("nudge-3"));
    // The same command succeeds from the main window, so the refusal depends on the calling
    // window's label. e2e_echo is answered from here right after, which shows that the bridge
    // itself works in this window.
    EXPECT_EQ(env->eval("nudge-3",
                  "try { await __TALLOMER_IPC__.invoke('plugin:window|set_size', { size: { type: 'Logical', width: 10, "
                  "height: 10 } });"
                  " return 'resolved'; } catch (e) { return e; }"),
        Json("Command plugin:window|set_size not allowed by ACL"));
    EXPECT_EQ(env->eval("nudge-3", "return await __TALLOMER_IPC__.invoke('e2e_echo', {});"),
        (Json { { "echo", Json::object() }, { "label", "nudge-3" } }));

    // An event from one window reaches both.
    EXPECT_EQ(env->eval("nudge-3", "return await __TALLOMER_IPC__.emit('test:ping', 'from nudge');"), Json(nullptr));
    // The main page already holds { n: 1 } from the earlier test, so the lists differ in length
    // and the last element is what both must share.
    for (const char* label : { "main", "nudge-3" }) {
        auto last = env->eval_until(label, "return window.__events.at(-1) ?? null;", "from nudge");
        EXPECT_EQ(last, Json("from nudge")) << label;
    }
}

TEST_F(HostWindow, NavigationAwayIsRefusedAndHandedToTheBrowser)
{
    // The timer lets the script return its answer first. Navigating at once could take the page
    // away from the question that is still open.
    ASSERT_TRUE(env->eval("main", "setTimeout(() => { location.href = 'https://tallomer.app/help'; }, 0); return true;")
                    .has_value());
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (env->desktop->opened().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    // Compared as a whole list, so the address must have been handed over exactly once.
    // window.open is tried after this, and cannot add to what is compared.
    EXPECT_EQ(env->desktop->opened(), std::vector<std::string> { "https://tallomer.app/help" });
    EXPECT_EQ(env->eval("main", "return location.href;"), Json("tallomer://localhost/index.html"));
    EXPECT_EQ(env->eval("main", "return window.open('https://example.com/') === null;"), Json(true));
}

// The scaled sizes of a window's icon are made once and shared: a window given
// another picture (of the same size or not) must still show that one.
TEST_F(HostWindow, EachWindowShowsTheIconPictureItWasLastGiven)
{
    // Gives a square, opaque picture whose pixels differ from white in the red byte alone, at
    // every fourth position from 0. A side of 64 gives 64 * 64 * 4 = 16384 bytes; std::size_t
    // keeps the multiplication out of 32 bits.
    auto picture = [](std::uint32_t side, std::uint8_t red) {
        std::vector<std::uint8_t> rgba(std::size_t { side } * side * 4, 0xff);
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = red;
        return host::Image { side, side, std::move(rgba) };
    };
    // `a` and `b` have the same size and differ in colour, which catches a cache keyed by size;
    // `c` has another size.
    const host::Image a = picture(64, 0x10), b = picture(64, 0xe0), c = picture(40, 0x80);
    // What each window carries: its largest size's side and first pixel's red.
    using Shown = std::pair<int, int>;
    struct Step {
        int window;
        const host::Image* icon;
    };
    // Traced by window: 0 gets a then b and must show 0xe0; 1 gets b then a and must show 0x10; 2
    // gets c, then a twice, and must show 64 pixels and 0x10. The repeated last step covers
    // setting the same picture again.
    const std::vector<Step> steps { { 0, &a }, { 1, &b }, { 2, &c }, { 0, &b }, { 1, &a }, { 2, &a }, { 2, &a } };
    const std::vector<Shown> expected { { 64, 0xe0 }, { 64, 0x10 }, { 64, 0x10 } };

    std::promise<std::vector<Shown>> shown;
    env->app->post([&] {
        std::vector<GtkWidget*> windows;
        for (int i = 0; i < 3; ++i)
            windows.push_back(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        for (const auto& step : steps)
            EXPECT_TRUE(host::gtk::set_window_icon(GTK_WINDOW(windows[step.window]), *step.icon).has_value());
        std::vector<Shown> result;
        for (GtkWidget* window : windows) {
            GList* list = gtk_window_get_icon_list(GTK_WINDOW(window));
            GdkPixbuf* largest = list ? GDK_PIXBUF(g_list_last(list)->data) : nullptr;
            // Zero and -1 cannot come from a real picture, so a window without an icon fails the
            // comparison instead of reading through null.
            result.emplace_back(
                largest ? gdk_pixbuf_get_width(largest) : 0, largest ? int(gdk_pixbuf_read_pixels(largest)[0]) : -1);
            // The list is ours to free but the pictures in it belong to the window, so they are
            // read before the window is destroyed.
            g_list_free(list);
            gtk_widget_destroy(window);
        }
        shown.set_value(result);
    });
    auto future = shown.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), expected);
}

TEST_F(HostWindow, TrayIndicatorExistsWithoutAPanel)
{
    auto tray = env->app->tray("main");
    ASSERT_NE(tray, nullptr);
    // The AppIndicator is reachable through the GTK class and not through the general tray
    // interface, hence the cast.
    auto* gtk_tray = dynamic_cast<host::gtk::GtkTray*>(tray.get());
    ASSERT_NE(gtk_tray, nullptr);
    ASSERT_TRUE(tray->set_menu({ host::MenuItem::item("tray:show-main", "Show Tallomer"),
                                   host::MenuItem::item("tray:quit", "Quit Tallomer", true, "CmdOrCtrl+Q") })
                    .has_value());
    ASSERT_TRUE(tray->set_title("04:05").has_value());
    // With the menu kept off the left click, the tray adds an entry that stands for the click, and
    // a separator, above the two items set here: 2 + 2 = 4.
    ASSERT_TRUE(tray->set_show_menu_on_left_click(false).has_value());

    std::promise<std::tuple<std::string, std::string, int, bool>> seen;
    env->app->post([&] {
        AppIndicator* indicator = gtk_tray->indicator();
        GList* items = gtk_container_get_children(GTK_CONTAINER(app_indicator_get_menu(indicator)));
        // The secondary activation target must be the very first widget of the menu, compared by
        // pointer. An empty menu gives a null list and counts as false.
        const bool click_target_first = items && app_indicator_get_secondary_activate_target(indicator) == items->data;
        seen.set_value({ app_indicator_get_label(indicator), app_indicator_get_title(indicator),
            int(g_list_length(items)), click_target_first });
        g_list_free(items);
    });
    auto [label, title, items, click_target_first] = seen.get_future().get();
    EXPECT_EQ(label, "04:05");
    EXPECT_EQ(title, "Tallomer");
    EXPECT_EQ(items, 4) << "click entry, separator and the two items";
    EXPECT_TRUE(click_target_first);
}

TEST_F(HostWindow, AppMenuAcceleratorsReachTheMenuListener)
{
    auto menu = env->app->default_app_menu();
    ASSERT_TRUE(menu.has_value());
    auto& first = (*menu)[0].children;
    // Inserted at position 1, behind the first child, so the default menu's first submenu must not
    // be empty. The menu is a copy until set_app_menu hands it over.
    first.insert(first.begin() + 1, host::MenuItem::item("update-logs", "Update Logs…", true, "Ctrl+U"));
    ASSERT_TRUE(env->app->set_app_menu(*menu).has_value());

    // The key values are the lower-case ones, as the parser gives them for "Ctrl+U"; the control
    // bit is carried by the state.
    press_key(GDK_KEY_u, GDK_CONTROL_MASK);
    press_key(GDK_KEY_q, GDK_CONTROL_MASK);
    // Editing keys stay with the web view.
    press_key(GDK_KEY_c, GDK_CONTROL_MASK);
    ASSERT_TRUE(env->eval("main", "return true;").has_value()); // the posts above have run
    std::lock_guard lock(env->menu_mutex);
    // The whole list is compared, so Ctrl+C must have left no entry. Ctrl+Q arrives here as the id
    // "quit", and the app keeps running for the tests that follow.
    EXPECT_EQ(env->menu_ids, (std::vector<std::string> { "update-logs", "quit" }));
}

// The page's height once two frames have been drawn.
constexpr const char* PAGE_HEIGHT = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); "
                                    "return window.innerHeight;";

// Gives the main window a new, closed menu bar; the page's height then.
host::Result<Json> page_height_under_a_new_menu_bar()
{
    // The current menu is replaced by a fresh default one, so an entry added by an earlier test or
    // a bar left open does not affect the height measured.
    auto menu = env->app->default_app_menu();
    if (!menu)
        return std::unexpected(menu.error());
    if (auto set = env->app->set_app_menu(*menu); !set)
        return std::unexpected(set.error());
    return env->eval("main", PAGE_HEIGHT);
}

TEST_F(HostWindow, MenuBarOpenedWithF10LeavesThePageItsHeight)
{
    auto before = page_height_under_a_new_menu_bar();
    ASSERT_TRUE(before.has_value()) << before.error();

    press_key(GDK_KEY_F10, GdkModifierType(0));
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The bar's height stays 0 until it has been laid out, so this waits for the window manager's
    // answer too, not just for the key to be handled.
    while (menu_bar_height() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_GT(menu_bar_height(), 0) << "F10 did not open the menu bar";
    // Polled against the old height because the page may be shorter for a moment, between the bar
    // appearing and the window having grown by as much.
    auto open = env->eval_until("main", PAGE_HEIGHT, *before, 10s);
    ASSERT_TRUE(open.has_value()) << open.error();
    EXPECT_EQ(*open, *before) << "the menu bar took its height from the page";

    // Closing the menu, as a click elsewhere does.
    env->app->post([] {
        // Deactivating the menu shell ends the menu as GTK does for a click outside it. A window
        // without a menu bar gives null and is passed over.
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next)
            if (GtkWidget* bar = find_menu_bar(GTK_WIDGET(it->data)))
                gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
        g_list_free(toplevels);
    });
    auto closed = env->eval_until("main", PAGE_HEIGHT, *before, 10s);
    ASSERT_TRUE(closed.has_value()) << closed.error();
    EXPECT_EQ(*closed, *before);
    EXPECT_EQ(menu_bar_height(), 0);
}

// A bar opened and closed before the window manager answers the window's
// growth, as a quick F10 then Escape on a busy machine does.
TEST_F(HostWindow, MenuBarClosedBeforeTheWindowGrewLeavesTheWindowItsSize)
{
    auto before = page_height_under_a_new_menu_bar();
    ASSERT_TRUE(before.has_value()) << before.error();

    // Both in one turn of the UI thread, so no answer from the window manager
    // comes between them: the size asked for afterwards is the one before.
    std::promise<std::pair<int, int>> asked;
    env->app->post([&asked] {
        // Stays -1 when no window has a menu bar; the assertion on `asked_before` below then fails
        // with that reason instead of comparing -1 with -1.
        int before_height = -1;
        int after_height = -1;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next) {
            GtkWidget* window = GTK_WIDGET(it->data);
            GtkWidget* bar = find_menu_bar(window);
            if (!bar)
                continue;
            gtk_widget_get_size_request(window, nullptr, &before_height);
            // GTK runs the handlers of show and hide within these two calls, so whatever the app
            // does to the window's size request has been done by the time it is read again.
            gtk_widget_show(bar);
            gtk_widget_hide(bar);
            gtk_widget_get_size_request(window, nullptr, &after_height);
        }
        g_list_free(toplevels);
        asked.set_value({ before_height, after_height });
    });
    const auto [asked_before, asked_after] = asked.get_future().get();
    ASSERT_GT(asked_before, 0) << "no window with a menu bar";
    EXPECT_EQ(asked_after, asked_before) << "the window was asked for a height the bar's closing took from it";

    auto after = env->eval_until("main", PAGE_HEIGHT, *before, 10s);
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(*after, *before);
    EXPECT_EQ(menu_bar_height(), 0);
}

// A plain TEST, since the parser needs neither the app nor a display.
TEST(MenuAccelerator, ParsesTheAppsAcceleratorTexts)
{
    using host::gtk::Accelerator;
    struct Case {
        const char* text;
        std::optional<Accelerator> expected;
    };
    const auto ctrl = GDK_CONTROL_MASK;
    // Letters come back in lower case with Shift kept as a modifier: "Ctrl+Shift+Z" is GDK_KEY_z
    // with both bits. In "Ctrl++" the first plus separates and the second is the key. An unknown
    // modifier, an unknown key and an empty text give no accelerator.
    const Case cases[] = {
        { "CmdOrCtrl+Q", Accelerator { GDK_KEY_q, ctrl } },
        { "Ctrl+Shift+Z", Accelerator { GDK_KEY_z, GdkModifierType(ctrl | GDK_SHIFT_MASK) } },
        { "Alt+F4", Accelerator { GDK_KEY_F4, GDK_MOD1_MASK } },
        { "Ctrl++", Accelerator { GDK_KEY_plus, ctrl } },
        { "Ctrl+Enter", Accelerator { GDK_KEY_Return, ctrl } },
        { "Hyper+Q", std::nullopt },
        { "Ctrl+NoSuchKey", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::gtk::parse_accelerator(c.text), c.expected) << c.text;
}

// The compositing mode of every page of the app, as its web view's settings hold it.
std::vector<WebKitHardwareAccelerationPolicy> web_view_policies()
{
    std::promise<std::vector<WebKitHardwareAccelerationPolicy>> found;
    auto answer = found.get_future();
    env->app->post([&found] {
        std::vector<WebKitHardwareAccelerationPolicy> policies;
        // A std::function and not a plain lambda, because it has to name itself to go down the
        // tree. It is captured by reference and used within this callback.
        std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
            if (WEBKIT_IS_WEB_VIEW(widget))
                policies.push_back(webkit_settings_get_hardware_acceleration_policy(
                    webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget))));
            // A web view is looked into as well after being counted, so one does not hide others
            // beneath it.
            if (!GTK_IS_CONTAINER(widget))
                return;
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* it = children; it; it = it->next)
                visit(GTK_WIDGET(it->data));
            g_list_free(children);
        };
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next)
            visit(GTK_WIDGET(it->data));
        g_list_free(toplevels);
        found.set_value(std::move(policies));
    });
    return answer.get();
}

// The colour of the screen's pixel at x, y, as "#rrggbb".
std::string screen_pixel(int x, int y)
{
    // Reads what the X server shows, not what the widget believes it drew, so a window lying on
    // top would be measured in its place.
    const std::string out = tallomer::testing::run_command(
        "import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
    // The text format opens with a header line that itself contains a '#', so the search starts at
    // the first line break. Without a pixel line the raw output is returned, and a failing
    // comparison prints it.
    const auto hash = out.find('#', out.find('\n'));
    return hash == std::string::npos ? out : out.substr(hash, 7);
}

TEST_F(HostWindow, TheMainWindowShowsThePagesGroundBeforeThePagePaints)
{
    // The main window's own settings, on a page that paints nothing.
    host::WindowConfig ground = config::build().main_window;
    ground.label = "ground";
    ground.title = "Ground";
    ground.url = "bare.html";
    ground.height = 300;
    ground.position = host::LogicalPosition { 40, 40 };
    ground.focus = false;
    auto created = env->app->create_window(ground);
    ASSERT_TRUE(created.has_value()) << created.error();
    // Loading alone is not enough: the two frames give the web view time to put its background on
    // screen before pixels are read.
    const auto loaded = env->eval_until("ground",
        "if (document.readyState !== 'complete') return false;"
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;",
        true);
    ASSERT_EQ(loaded, Json(true));
    // The ground of the page's theme for the appearance it sees: Ink on dark, Paper on light.
    const auto dark = env->eval("ground", "return matchMedia('(prefers-color-scheme: dark)').matches;");
    ASSERT_TRUE(dark.has_value()) << dark.error();
    const std::string expected = *dark == Json(true) ? "#17181C" : "#F2F1EA";

    const auto at = tallomer::testing::find_window("Ground", 10s);
    ASSERT_TRUE(at && at->viewable);
    // The centre and a point near the bottom left corner are both read, so a ground that covers
    // just part of the window is noticed. In a window 300 high the second point lies in row 297 of
    // 0 to 299.
    EXPECT_EQ(screen_pixel(at->x + at->width / 2, at->y + at->height / 2), expected);
    EXPECT_EQ(screen_pixel(at->x + 2, at->y + at->height - 3), expected);
    (void)(*created)->destroy();
}

TEST_F(HostWindow, PagesAreDrawnWithoutGlCompositing)
{
    const auto policies = web_view_policies();
    // With no web view found, the loop below would pass without checking anything.
    ASSERT_FALSE(policies.empty());
    for (const auto policy : policies)
        EXPECT_EQ(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The names of this process's threads.
std::vector<std::string> thread_names()
{
    std::vector<std::string> names;
    // Linux keeps one folder here for each live thread. A thread may end between the listing and
    // the read; its name then cannot be read and is left out.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

TEST_F(HostWindow, NoThreadWatchesTheSystemsMemoryEverySecond)
{
    const auto names = thread_names();
    ASSERT_FALSE(names.empty());
    // Linux cuts thread names to 15 characters, and "PressureMonitor" is exactly 15 long, so the
    // full name can be compared.
    EXPECT_EQ(std::count(names.begin(), names.end(), "PressureMonitor"), 0);
}

TEST_F(HostWindow, ZzScreenshotOfTheDesktop)
{
    env->app->emit("test:ping", "screenshot");
    // The answers are dropped on purpose: a window that does not respond costs waiting time but
    // does not fail the test, whose subject is the picture.
    for (const char* label : { "main", "nudge-3" }) {
        (void)env->eval_until(label, "return window.__events.at(-1) ?? null;", "screenshot");
        // Two frames later the new text is on screen.
        (void)env->eval(
            label, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    }
    const auto path = artifacts_dir() / "host_window.png";
    auto future = env->backend->save_screenshot(path);
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    auto saved = future.get();
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // A rough floor that rules out an empty or cut-off file; it says nothing about what the
    // picture shows.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

}
