// The application handle driven through the fake backend, the way pages, the
// window manager and the user reach it.

#include "config/config.h"
#include "host/app.h"
#include "host/bridge_script.h"
#include "host/fake/fake_backend.h"
#include "platform/fake/desktop.h"
#include "platform/fake/notification_permission.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using host::Json;
using host::fake::DeliveredEvent;
using host::fake::FakeBackend;
using host::fake::FakeBackendOptions;

namespace {

// Takes the future over, since get() can be used only once. A reply that never comes turns into an
// error after 5 s, so the test fails with a message and does not hang.
host::Reply wait(std::future<host::Reply> reply)
{
    if (reply.wait_for(5s) != std::future_status::ready)
        return std::unexpected("no reply within 5 s");
    return reply.get();
}

// Runs an App over a FakeBackend on its own thread, like main() runs it on the UI thread.
class Harness {
public:
    // Builds everything but starts no loop, so a test can add handlers and listeners before
    // start() and miss no event.
    explicit Harness(FakeBackendOptions options = {})
    {
        auto backend = std::make_unique<FakeBackend>(std::move(options));
        // The raw pointer is taken before the backend is moved into the app. It does not own the
        // backend, so it may be used only as long as the app keeps that backend alive.
        fake = backend.get();
        desktop = std::make_shared<platform::fake::FakeDesktop>();
        auto platform = std::make_shared<platform::Platform>();
        platform->desktop = desktop;
        platform->notification_permission = std::make_shared<platform::fake::FakeNotificationPermission>(true);
        host::Context context;
        context.settings = std::make_shared<host::Settings>(config::build());
        context.access = std::make_shared<host::AccessTable>(host::AccessTable::build());
        app = host::App::create(std::move(context), std::move(backend), std::move(platform));
    }

    // A joinable std::thread must not be destroyed, as that ends the process. A test that already
    // saw the loop end through finished() has joined it, and then there is nothing left to stop.
    ~Harness()
    {
        if (loop.joinable()) {
            fake->quit();
            loop.join();
        }
    }

    void start(host::RunCallback callback = {})
    {
        // The lambda is mutable because the callback is moved on into run(). run() blocks until
        // the loop ends, and its exit code reaches the test thread through the promise.
        loop = std::thread(
            [this, callback = std::move(callback)]() mutable { exit_code.set_value(app->run(std::move(callback))); });
        // Returning only once the backend is ready lets tests use the main window straight after
        // start(). A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(fake->wait_ready());
    }

    // The exit code, once the loop has ended.
    std::optional<int> finished(std::chrono::milliseconds within = 5s)
    {
        // On a timeout the loop and the future stay untouched, so a test may ask again later. Once
        // a code has been returned the future is spent, and finished() must not be called a second
        // time.
        if (exit_future.wait_for(within) != std::future_status::ready)
            return std::nullopt;
        loop.join();
        return exit_future.get();
    }

    // Sets only the label and a script, so the window keeps the default size; the access test
    // below relies on that being 800 by 600.
    void open_window(const std::string& label)
    {
        host::WindowConfig config;
        config.label = label;
        config.init_script = "window.__HOURLOOMS_VIEW__='nudge';";
        ASSERT_TRUE(app->create_window(config).has_value());
    }

    FakeBackend* fake { nullptr };
    std::shared_ptr<platform::fake::FakeDesktop> desktop;
    host::AppHandle app;
    std::thread loop;
    std::promise<int> exit_code;
    // Must stay below exit_code: members are initialised in the order of declaration, and this one
    // takes its future from that promise.
    std::future<int> exit_future { exit_code.get_future() };
};

TEST(AppFakeBackend, ReadyCreatesTheMainWindowWithTheBridgeForItsLabel)
{
    Harness h;
    h.start();
    // The test never opens this window itself: it exists because the app creates it when the loop
    // becomes ready.
    auto main = h.fake->window_state("main");
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->bridge_script, host::bridge_script("main"));
    EXPECT_EQ(main->config.url, "index.html");
    EXPECT_EQ(main->size, (host::PhysicalSize { 420, 640 }));
    EXPECT_TRUE(main->visible);
    ASSERT_NE(h.app->window("main"), nullptr);

    h.open_window("nudge-3");
    auto nudge = h.fake->window_state("nudge-3");
    ASSERT_TRUE(nudge.has_value());
    // The bridge script depends on the label, so each window must get its own. The window's init
    // script is kept beside it in the config, not merged into it.
    EXPECT_EQ(nudge->bridge_script, host::bridge_script("nudge-3"));
    EXPECT_EQ(nudge->config.init_script, "window.__HOURLOOMS_VIEW__='nudge';");
    // The label is taken while the window lives.
    EXPECT_FALSE(h.app->create_window(nudge->config).has_value());
}

TEST(AppFakeBackend, FrameworkCommandAnswersFromTheHost)
{
    Harness h;
    h.start();
    auto version = wait(h.fake->invoke("main", "plugin:app|version"));
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(*version, Json("0.9.7"));

    // The answer carries the size the main window was created with, which shows that the command
    // acts on the window that called.
    auto size = wait(h.fake->invoke("main", "plugin:window|outer_size"));
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(*size, (Json { { "width", 420 }, { "height", 640 } }));
}

TEST(AppFakeBackend, NativeCommandReachesTheHandlerWithItsWindowAndAnswersFromAnyThread)
{
    Harness h;
    std::vector<std::string> seen_labels;
    // The return value says whether the handler claims the command, and the answer itself goes
    // through respond. Returning false leaves the call to be reported as not found, as the next
    // test shows.
    h.app->set_command_handler([&](const host::AppHandle& app, host::Invocation& call) {
        seen_labels.push_back(call.window_label);
        // std::get throws if the payload holds something other than JSON, so this handler suits
        // only calls with JSON arguments, like the ones below.
        const Json args = std::get<Json>(call.payload);
        if (call.name == "greet") {
            call.respond(Json("hello " + args.value("name", std::string("?"))));
            return true;
        }
        if (call.name == "slow_greet") {
            // A task command answers later, from a worker thread.
            app->tasks().spawn([respond = call.respond, name = args.value("name", std::string("?"))] {
                respond(Json("later " + name));
            });
            return true;
        }
        if (call.name == "fail") {
            call.respond(std::unexpected(std::string("it broke")));
            return true;
        }
        return false;
    });
    h.start();
    h.open_window("nudge-3");

    auto now = wait(h.fake->invoke("main", "greet", Json { { "name", "Ada" } }));
    ASSERT_TRUE(now.has_value()) << now.error();
    EXPECT_EQ(*now, Json("hello Ada"));

    auto later = wait(h.fake->invoke("nudge-3", "slow_greet", Json { { "name", "Bo" } }));
    ASSERT_TRUE(later.has_value()) << later.error();
    EXPECT_EQ(*later, Json("later Bo"));

    auto failed = wait(h.fake->invoke("main", "fail"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "it broke");

    // The worker answers on another thread, so the test waits for the app to go quiet before it
    // reads what the handler collected. The label list has three entries because slow_greet is
    // seen once, when it is called, and not again when it answers.
    h.fake->wait_idle();
    EXPECT_EQ(seen_labels, (std::vector<std::string> { "main", "nudge-3", "main" }));
}

TEST(AppFakeBackend, UnknownCommandIsNotFound)
{
    struct Case {
        const char* what;
        bool with_handler;
    };
    // A missing handler and one that returns false must look the same to the page. Each round gets
    // a fresh harness because the handler is set before the loop starts.
    for (const Case c : { Case { "no handler", false }, Case { "handler declines", true } }) {
        SCOPED_TRACE(c.what);
        Harness h;
        if (c.with_handler)
            h.app->set_command_handler([](const host::AppHandle&, host::Invocation&) { return false; });
        h.start();
        auto reply = wait(h.fake->invoke("main", "no_such_command"));
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "Command no_such_command not found");
    }
}

TEST(AppFakeBackend, AccessTableDecidesByTheCallingWindow)
{
    Harness h;
    h.start();
    h.open_window("nudge-3");
    // The same arguments go out from both windows, so the calling label is the only thing that can
    // make the outcome differ.
    const Json args { { "size", { { "type", "Logical" }, { "width", 420 }, { "height", 500 } } } };

    auto refused = wait(h.fake->invoke("nudge-3", "plugin:window|set_size", args));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Command plugin:window|set_size not allowed by ACL");
    // A refusal must come before the command runs: the nudge window still has its default 800 by
    // 600, not the requested 420 by 500.
    EXPECT_EQ(h.fake->window_state("nudge-3")->size, (host::PhysicalSize { 800, 600 }));

    auto allowed = wait(h.fake->invoke("main", "plugin:window|set_size", args));
    ASSERT_TRUE(allowed.has_value()) << allowed.error();
    // The request was logical and the state is physical; they agree at 420 by 500 because the fake
    // window has a scale of 1.
    EXPECT_EQ(h.fake->window_state("main")->size, (host::PhysicalSize { 420, 500 }));
}

TEST(AppFakeBackend, CallsFromOutsideTheAppsOriginAreRefusedBeforeAnyLookup)
{
    Harness h;
    int handled = 0;
    h.app->set_command_handler([&](const host::AppHandle&, host::Invocation& call) {
        ++handled;
        call.respond(Json(nullptr));
        return true;
    });
    h.start();
    // One plugin command and one native command, both sent with the local flag off. The table
    // alone would let the native one through, so the origin has to be checked separately. The
    // error text also differs from the table's "not allowed by ACL", which tells the two refusals
    // apart.
    for (const char* name : { "plugin:app|version", "greet" }) {
        auto reply = wait(h.fake->invoke("main", name, Json::object(), false));
        ASSERT_FALSE(reply.has_value()) << name;
        EXPECT_EQ(reply.error(), std::string("Command ") + name + " not allowed: the page is not the app's own");
    }
    // The handler would have answered "greet" had it been asked, so zero shows the call was
    // stopped before it got there.
    EXPECT_EQ(handled, 0);
}

TEST(AppFakeBackend, EmittedEventReachesEveryWindowTheSenderToo)
{
    Harness h;
    h.start();
    h.open_window("nudge-3");
    h.open_window("changelog");
    // Quotes and a newline in the payload show that it survives being written into a script and
    // read back.
    const Json payload { { "id", 7 }, { "text", "a \"quoted\" line\n" } };

    auto reply = wait(h.fake->invoke(
        "nudge-3", "plugin:event|emit", Json { { "event", "hourloom:window" }, { "payload", payload } }));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // The reply tells only the sender that the emit was accepted. Delivery to the windows is
    // checked after the queue has drained.
    h.fake->wait_idle();

    for (const char* label : { "main", "nudge-3", "changelog" })
        EXPECT_EQ(h.fake->events_delivered(label), (std::vector<DeliveredEvent> { { "hourloom:window", payload } }))
            << label;

    // Native emits take the same path.
    h.app->emit("tray:toggle-timer", nullptr);
    h.app->emit_to("changelog", "only-here", Json { 1, 2 });
    h.fake->wait_idle();
    EXPECT_EQ(h.fake->events_delivered("main").back(), (DeliveredEvent { "tray:toggle-timer", nullptr }));
    EXPECT_EQ(h.fake->events_delivered("changelog").back(), (DeliveredEvent { "only-here", Json { 1, 2 } }));
    // Two events: the one this window emitted itself and the tray event sent to all. The targeted
    // "only-here" must not raise the count.
    EXPECT_EQ(h.fake->events_delivered("nudge-3").size(), 2u);
}

TEST(AppFakeBackend, FocusChangesAreDeliveredToThatWindowOnly)
{
    Harness h;
    std::vector<std::pair<std::string, host::WindowEventKind>> heard;
    // The listener hears the events of all windows, so it notes the label with each one. It is
    // added before start() so that the loop is not yet running.
    h.app->add_window_listener(
        [&](const host::AppHandle&, host::Window& w, host::WindowEvent e) { heard.emplace_back(w.label(), e.kind); });
    h.start();
    h.open_window("nudge-3");

    h.fake->deliver_window_event("main", host::WindowEventKind::Focused);
    h.fake->deliver_window_event("main", host::WindowEventKind::Blurred);
    h.fake->deliver_window_event("nudge-3", host::WindowEventKind::Focused);
    h.fake->wait_idle();

    // A native focus change reaches the page as an ordinary event with a null payload. The first
    // two belong to main alone, and the nudge window sees just its own.
    EXPECT_EQ(h.fake->events_delivered("main"),
        (std::vector<DeliveredEvent> { { "tallomer://focus", nullptr }, { "tallomer://blur", nullptr } }));
    EXPECT_EQ(h.fake->events_delivered("nudge-3"), (std::vector<DeliveredEvent> { { "tallomer://focus", nullptr } }));
    using K = host::WindowEventKind;
    // One list for both windows also pins the order across them, which the lists per window cannot
    // show.
    EXPECT_EQ(heard,
        (std::vector<std::pair<std::string, K>> {
            { "main", K::Focused }, { "main", K::Blurred }, { "nudge-3", K::Focused } }));
}

// Collects run events on the loop's thread while the test reads them from its own, so both sides
// take the mutex. snapshot() returns a copy, which can be compared after the lock is released.
// Kind and code are copied out because the event is only a reference during the callback.
struct RunLog {
    std::mutex mutex;
    std::vector<std::pair<host::RunEvent::Kind, std::optional<int>>> events;
    void add(const host::RunEvent& e)
    {
        std::lock_guard lock(mutex);
        events.emplace_back(e.kind, e.code);
    }
    auto snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

TEST(AppFakeBackend, FirstExitRequestHeldBackSecondPasses)
{
    Harness h;
    RunLog log;
    int requests = 0;
    h.start([&](const host::AppHandle&, host::RunEvent& e) {
        log.add(e);
        // The counter moves only for ExitRequested, since && skips the increment for other events
        // such as Ready. The first request is held back and the second goes through.
        if (e.kind == host::RunEvent::Kind::ExitRequested && ++requests == 1)
            e.prevent_exit = true;
    });

    h.fake->request_exit(3);
    h.fake->wait_idle();
    EXPECT_TRUE(h.fake->running());
    // With 0 ms this only looks whether a code is there. It leaves the loop running, so finished()
    // can be called again below.
    EXPECT_FALSE(h.finished(0ms).has_value());

    h.fake->request_exit(5);
    // The code of the request that passed becomes the result of run(); the 3 from the one held
    // back is dropped.
    EXPECT_EQ(h.finished(), 5);
    using K = host::RunEvent::Kind;
    // finished() has joined the loop, so the log is complete. There is no Exit for code 3, because
    // a request that is held back goes no further.
    EXPECT_EQ(log.snapshot(),
        (std::vector<std::pair<K, std::optional<int>>> {
            { K::Ready, std::nullopt }, { K::ExitRequested, 3 }, { K::ExitRequested, 5 }, { K::Exit, 5 } }));
}

TEST(AppFakeBackend, AnExitAskedForAfterTheLoopEndedDoesNotKeepTheAppAlive)
{
    // A weak pointer can look at the app without keeping it alive, so it can tell whether anything
    // else still does.
    std::weak_ptr<host::App> gone;
    {
        Harness h;
        h.start();
        h.fake->request_exit(0);
        ASSERT_EQ(h.finished(), 0);
        // A clean-up thread finishing late: its exit request can no longer run.
        h.app->exit(0);
        // Leaving the block destroys the harness and its handle. If the late exit request were
        // still queued with a handle of its own, the app would outlive the block and gone would
        // not expire.
        gone = h.app;
    }
    EXPECT_TRUE(gone.expired());
}

TEST(AppFakeBackend, LastWindowGoneAsksToExitWithoutCode)
{
    Harness h;
    RunLog log;
    h.start([&](const host::AppHandle&, host::RunEvent& e) { log.add(e); });
    h.open_window("nudge-3");

    // Nobody holds the close request back, so it destroys the window, and the app then no longer
    // finds it by label. The loop goes on because main is still open.
    h.fake->deliver_window_event("nudge-3", host::WindowEventKind::CloseRequested);
    h.fake->wait_idle();
    EXPECT_TRUE(h.fake->running()) << "a window is still open";
    EXPECT_EQ(h.app->window("nudge-3"), nullptr);

    // Destroying the last window is what asks to exit; no code was named, so both events carry
    // none and run() returns 0.
    ASSERT_TRUE(h.app->window("main")->destroy().has_value());
    EXPECT_EQ(h.finished(), 0);
    using K = host::RunEvent::Kind;
    EXPECT_EQ(log.snapshot(),
        (std::vector<std::pair<K, std::optional<int>>> {
            { K::Ready, std::nullopt }, { K::ExitRequested, std::nullopt }, { K::Exit, std::nullopt } }));
}

TEST(AppFakeBackend, TrayClicksAndMenusReachTheirListeners)
{
    Harness h;
    std::vector<std::string> menu_ids;
    // The prefixes "app:" and "tray:" record which listener was called, so an id that reached the
    // wrong one would show up in the list.
    h.app->add_menu_listener([&](const host::AppHandle&, const std::string& id) { menu_ids.push_back("app:" + id); });
    h.start();
    h.app->on_tray_menu_event([&](const host::AppHandle&, const std::string& id) { menu_ids.push_back("tray:" + id); });
    int left_releases = 0;
    h.app->on_tray_event([&](const host::AppHandle&, const host::TrayEvent& e) {
        // Only a left button going up counts. The comparisons give a bool, which adds 0 or 1.
        left_releases += e.kind == host::TrayEvent::Kind::Click && e.button == host::MouseButton::Left && e.button_up;
    });

    auto tray = h.app->tray("main");
    ASSERT_NE(tray, nullptr);
    const host::Menu menu { host::MenuItem::item("tray:quit", "Quit Tallomer", true, "CmdOrCtrl+Q") };
    ASSERT_TRUE(tray->set_menu(menu).has_value());
    ASSERT_TRUE(tray->set_title("12:05").has_value());
    ASSERT_TRUE(tray->set_show_menu_on_left_click(false).has_value());
    auto state = h.fake->tray_state();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->title, "12:05");
    EXPECT_EQ(state->tooltip, "Tallomer");
    EXPECT_FALSE(state->menu_on_left_click);
    ASSERT_TRUE(state->menu.has_value());
    EXPECT_EQ(state->menu->at(0).id, "tray:quit");

    auto app_menu = h.app->default_app_menu();
    ASSERT_TRUE(app_menu.has_value());
    ASSERT_TRUE(h.app->set_app_menu(*app_menu).has_value());
    ASSERT_TRUE(h.fake->app_menu().has_value());
    // The app menu is set from the default one and read back from the backend; equal sizes show
    // that no top-level entry was lost on the way.
    EXPECT_EQ(h.fake->app_menu()->size(), app_menu->size());

    // The two clicks differ only in the last field, and just one of them is a release, so the
    // count below is 1.
    h.fake->click_tray({ host::TrayEvent::Kind::Click, host::MouseButton::Left, true });
    h.fake->click_tray({ host::TrayEvent::Kind::Click, host::MouseButton::Left, false });
    h.fake->click_tray_menu("tray:quit");
    h.fake->click_app_menu("update-logs");
    h.fake->wait_idle();
    EXPECT_EQ(left_releases, 1);
    // "tray:tray:quit" is the listener's prefix followed by the item's own id "tray:quit". An
    // "app:tray:quit" would mean that the tray menu also reached the application's menu listener.
    EXPECT_EQ(menu_ids, (std::vector<std::string> { "tray:tray:quit", "app:update-logs" }));
}

TEST(AppFakeBackend, DesktopWithoutTrayLeavesNoTray)
{
    Harness h(FakeBackendOptions { .tray_available = false });
    h.start();
    // start() still succeeds without a tray, so the app must run on such a desktop. Callers have
    // to expect a null pointer from tray().
    EXPECT_EQ(h.app->tray("main"), nullptr);
    EXPECT_FALSE(h.fake->tray_state().has_value());
}

TEST(AppFakeBackend, RefusedNavigationOpensOnlyAllowedAddressesInTheBrowser)
{
    Harness h;
    h.start();
    // Three outcomes in turn: the app's own address is let through, the https address is refused
    // but handed to the browser, and the file address is refused and dropped.
    h.fake->navigate("main", "tallomer://localhost/settings");
    h.fake->navigate("main", "https://tallomer.app/pricing");
    h.fake->navigate("main", "file:///etc/passwd");
    h.fake->wait_idle();
    EXPECT_EQ(h.fake->refused_navigations(),
        (std::vector<std::string> { "https://tallomer.app/pricing", "file:///etc/passwd" }));
    // The opener runs off the UI thread.
    for (int i = 0; i < 500 && h.desktop->opened().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives the opener up to 500 times 10 ms, or 5 s, and stops as soon as one
    // address has arrived.
    EXPECT_EQ(h.desktop->opened(), (std::vector<std::string> { "https://tallomer.app/pricing" }));
}

TEST(FakeBackendDeliveryScript, ParsesWhatTheHostWrites)
{
    // Names and payloads that could confuse a reader of scripts: an escaped quote, a backslash,
    // and a payload text "});" that looks like the end of a call. Each case must come back equal
    // after being written and parsed.
    const std::vector<DeliveredEvent> cases {
        { "tallomer://focus", nullptr },
        { "a \"quoted\\\" name", Json { { "k", "});" } } },
        { "hourloom:window", Json::array({ 1, "two", Json::object() }) },
    };
    for (const auto& c : cases) {
        auto parsed = host::fake::parse_delivery_script(host::deliver_event_script(c.event, c.payload.dump()));
        ASSERT_TRUE(parsed.has_value()) << c.event;
        EXPECT_EQ(*parsed, c);
    }
    // Neither a script that delivers no event nor a delivery with broken JSON may be taken for an
    // event; both give an empty result.
    EXPECT_FALSE(host::fake::parse_delivery_script("document.title = 'x';").has_value());
    EXPECT_FALSE(host::fake::parse_delivery_script(host::deliver_event_script("e", "{broken")).has_value());
}

}
