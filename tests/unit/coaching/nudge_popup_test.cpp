// The nudge popup on the fake backend with a manual clock: its window, its
// generations and phases, its timers and the fallback notification.

#include "coaching/nudge_popup.h"
#include "eventually.h"

#include "app/dispatcher.h"
#include "app_harness.h"
#include "notify/native_notify.h"
#include "platform/fake/notifier.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

using namespace coaching::nudge_popup;
using namespace std::chrono_literals;
using tallomer::testing::AppHarness;
using tallomer::testing::HarnessOptions;

namespace {

using tallomer::testing::eventually;

// Keeps the app's UI thread busy until released.
class UiHold {
public:
    // Returns only once the posted task is running, so from here on nothing else posted to the UI
    // thread can start until release().
    explicit UiHold(const host::AppHandle& app)
    {
        // The promise is shared with the task because held.wait() can return while the UI thread
        // is still inside set_value; a promise on this stack frame could be gone by then.
        auto holding = std::make_shared<std::promise<void>>();
        auto held = holding->get_future();
        app->post([holding, released = m_release.get_future().share()] {
            holding->set_value();
            released.wait();
        });
        held.wait();
    }
    // Releases on each way out of a test, including a failed ASSERT, so the UI thread is not left
    // blocked when TearDown needs it.
    ~UiHold() { release(); }
    void release()
    {
        // A second set_value on the same promise throws, and the destructor runs after tests that
        // released by hand. The flag is a plain bool, so release from one thread only.
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    bool m_released { false };
};

// Hands back a copy, which does not follow later changes; polling code has to call this again for
// each look.
Nudges current()
{
    return NUDGES.read().value();
}

// The number after the case-sensitive prefix must fill the rest of the label: one plus sign and
// leading zeros are accepted, while a minus, a space or trailing letters give no generation.
TEST(NudgeLabels, GenerationIsReadFromPopupLabelsOnly)
{
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string label;
        std::optional<std::uint64_t> generation;
    };
    // The largest 64-bit value, 18446744073709551615, is still read; one more gives nullopt
    // instead of wrapping round to 0, which would name a real generation.
    const std::vector<Case> cases {
        { "nudge-1", 1 },
        { "nudge-0", 0 },
        { "nudge-+7", 7 },
        { "nudge-007", 7 },
        { "nudge-18446744073709551615", MAX },
        { "nudge-18446744073709551616", std::nullopt },
        { "nudge-", std::nullopt },
        { "nudge-+", std::nullopt },
        { "nudge--1", std::nullopt },
        { "nudge-abc", std::nullopt },
        { "nudge-1a", std::nullopt },
        { "nudge- 1", std::nullopt },
        { "main", std::nullopt },
        { "Nudge-1", std::nullopt },
        { "changelog", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(generation_of(c.label), c.generation) << c.label;
    EXPECT_EQ(label_for(12), "nudge-12");
    EXPECT_EQ(generation_of(label_for(MAX)), MAX);
}

// Placement works in logical points: the work area is divided by the monitor's scale, then the
// window's 340 points of width and the margin of 8 come off the right edge.
TEST(NudgePlacement, RightAndTopEdgesSitEightPointsInsideTheWorkArea)
{
    struct Case {
        const char* name;
        host::Monitor monitor;
        double x;
        double y;
    };
    // Plain: 1920 - 340 - 8 = 1572. Retina: 2880 / 2 = 1440, less 348 is 1092, and the top is 50 /
    // 2 + 8 = 33. Second screen: its right edge is 1920 + 1280 = 3200, less 348 is 2852, so the
    // work area's own origin counts.
    const std::vector<Case> cases {
        { "plain", { "A", { 1920, 1080 }, { 0, 0 }, 1.0, { 0, 0 }, { 1920, 1050 } }, 1572, 8 },
        { "retina below a menu bar", { "B", { 2880, 1800 }, { 0, 0 }, 2.0, { 0, 50 }, { 2880, 1700 } }, 1092, 33 },
        { "second screen to the right", { "C", { 1280, 1024 }, { 1920, 0 }, 1.0, { 1920, 30 }, { 1280, 994 } }, 2852,
            38 },
    };
    for (const auto& c : cases) {
        auto at = placement(c.monitor);
        ASSERT_TRUE(at) << c.name;
        EXPECT_DOUBLE_EQ(at->x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(at->y, c.y) << c.name;
    }
    // Without a monitor there is no position at all, not a default one.
    EXPECT_FALSE(placement(std::nullopt));
}

// Both steps change the state they are given. take closes an open popup in either phase and says
// whether it did; check closes one that is still Building but leaves a Shown one open.
TEST(NudgeSteps, TakeAndCheckOnlyActOnTheirOwnOpenGeneration)
{
    using P = NudgePhase;
    struct Case {
        Nudges before;
        std::uint64_t asked;
        bool taken;
        P after_take;
        Check checked;
        P after_check;
    };
    // Asked about 3 or 5 while generation 4 is current, both leave the phase alone. That is what
    // keeps a timer of a replaced popup from closing its successor.
    const std::vector<Case> cases {
        { { 4, P::None }, 4, false, P::None, Check::Stale, P::None },
        { { 4, P::Building }, 4, true, P::None, Check::Building, P::None },
        { { 4, P::Shown }, 4, true, P::None, Check::Shown, P::Shown },
        { { 4, P::Building }, 3, false, P::Building, Check::Stale, P::Building },
        { { 4, P::Shown }, 3, false, P::Shown, Check::Stale, P::Shown },
        { { 4, P::Shown }, 5, false, P::Shown, Check::Stale, P::Shown },
    };
    for (const auto& c : cases) {
        // Each function gets its own copy, since take would otherwise leave the phase at None and
        // check would see only Stale.
        Nudges for_take = c.before;
        EXPECT_EQ(take(for_take, c.asked), c.taken);
        EXPECT_EQ(for_take.phase, c.after_take);
        // Closing keeps the generation number, so it is not handed out again for the next popup.
        EXPECT_EQ(for_take.generation, c.before.generation);
        Nudges for_check = c.before;
        EXPECT_EQ(check(for_check, c.asked), c.checked);
        EXPECT_EQ(for_check.phase, c.after_check);
    }
}

// next_step is a pure function of standing, load state and times. The load limit runs 2s from the
// latest request, while the ready limit of 5s and the life of 60s both run from the build.
TEST(NudgeTimerSteps, APageThatHasNotLoadedIsAskedForAgainUntilTheReadyLimit)
{
    using A = TimerAction;
    // The starting instant is arbitrary, because every time in the table is an offset from it.
    const runtime::Instant built {};
    const auto at = [&](runtime::Millis since_build) { return built + since_build; };
    struct Case {
        const char* name;
        Check standing;
        bool loaded;
        runtime::Millis asked; // since the build
        runtime::Millis now; // since the build
        TimerStep step;
    };
    // While a page is loading, the earlier limit wins: asked at 2s it waits until 4s, but asked at
    // 4s it waits until 5s, not 6s. Limits are inclusive, so 1999ms still waits and 2s already
    // asks again. The ready limit is tested before the load limit, as the row at 6s shows.
    const std::vector<Case> cases {
        { "closed or replaced", Check::Stale, false, 0ms, 0ms, { A::End } },
        { "loaded: waits for its report", Check::Building, true, 0ms, 0ms, { A::Wait, at(5s) } },
        { "loading: waits for its load", Check::Building, false, 0ms, 0ms, { A::Wait, at(2s) } },
        { "loading, just before the load limit", Check::Building, false, 0ms, 1999ms, { A::Wait, at(2s) } },
        { "stalled at the load limit", Check::Building, false, 0ms, 2s, { A::LoadAgain } },
        { "loaded late: no second load", Check::Building, true, 0ms, 2s, { A::Wait, at(5s) } },
        { "asked again: its own load limit", Check::Building, false, 2s, 2s, { A::Wait, at(4s) } },
        { "asked again late: the ready limit comes first", Check::Building, false, 4s, 4s, { A::Wait, at(5s) } },
        { "loaded, no report by the ready limit", Check::Building, true, 0ms, 5s, { A::ReadyLimit } },
        { "stalled at the ready limit: no more loads", Check::Building, false, 4s, 6s, { A::ReadyLimit } },
        { "shown: waits out its life", Check::Shown, true, 0ms, 1s, { A::Wait, at(60s) } },
        { "shown, page state aside", Check::Shown, false, 0ms, 5s, { A::Wait, at(60s) } },
        { "shown at the end of its life", Check::Shown, true, 0ms, 60s, { A::LifeOver } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_step(c.standing, c.loaded, { built, at(c.asked) }, at(c.now)), c.step) << c.name;
}

// standing gives the same answers as check but never closes anything, so a timer can look at a
// Building popup without ending it. A closed popup reads as Stale even under its own generation.
TEST(NudgeSteps, StandingReadsThePhaseOfItsOwnGenerationWithoutChangingIt)
{
    using P = NudgePhase;
    struct Case {
        Nudges nudges;
        std::uint64_t asked;
        Check standing;
    };
    const std::vector<Case> cases {
        { { 4, P::None }, 4, Check::Stale },
        { { 4, P::Building }, 4, Check::Building },
        { { 4, P::Shown }, 4, Check::Shown },
        { { 4, P::Building }, 3, Check::Stale },
        { { 4, P::Shown }, 5, Check::Stale },
    };
    for (const auto& c : cases) {
        Nudges nudges = c.nudges;
        EXPECT_EQ(standing(nudges, c.asked), c.standing);
        EXPECT_EQ(nudges.phase, c.nudges.phase);
        EXPECT_EQ(nudges.generation, c.nudges.generation);
    }
}

// Runs the real command handler and window listener over a fake toolkit. Timers move only when a
// test advances the clock, so a test first waits until they are waiting on it, then advances.
class NudgePopup : public ::testing::Test {
protected:
    void SetUp() override
    {
        HarnessOptions options;
        options.clock = &clock;
        harness = std::make_unique<AppHarness>(options);
        // The notifier, command handler and listener are put in place before start(), so no event
        // or command can run without them.
        harness->app->platform().notifier = notifier;
        harness->app->set_command_handler(app::dispatch);
        harness->app->add_window_listener(on_main_window_event);
        harness->start();
        app = harness->app;
        fake = harness->fake;
        fake->run_on_ui([&] { notify::native_notify::init(app); });
        // NUDGES outlives a single test, so a phase left by an earlier one is closed here. The
        // generation is not reset, which is why tests compare it with a value read beforehand.
        close(app);
        fake->wait_idle();
    }

    void TearDown() override
    {
        // Let every timer of this test see a closed popup and end before the clock goes.
        close(app);
        // The rounds are bounded so that a timer which never ends fails the check below instead of
        // hanging the run. A step of 60s covers the longest wait, a popup's whole life.
        for (int i = 0; i < 4 && timers_alive() > 0; ++i) {
            // A timer may be alive but not yet waiting on the clock; moving the clock only after
            // all have arrived makes one step reach each of them.
            eventually([&] { return clock.waiters() >= timers_alive(); });
            clock.advance(60s);
            // Each timer the move woke either ends or waits again.
            eventually([&] { return clock.waiters() >= timers_alive(); });
        }
        EXPECT_EQ(timers_alive(), 0u);
        // The test's own handle to the app goes before the harness that runs it.
        app.reset();
        harness.reset();
    }

    // The timers of this many popups and closes are waiting on the clock.
    void timers_waiting(std::size_t n) { clock.wait_for_waiters(n); }

    // On return the popup's window is built but still hidden, in phase Building; it becomes
    // visible only after ready_from. The label comes from the current generation, so no other show
    // may run in between.
    std::string shown_label()
    {
        show(app);
        fake->wait_idle();
        return label_for(current().generation);
    }

    // The fake keeps the state of destroyed windows, so a label that is still found does not by
    // itself mean that the window is there.
    bool popup_exists(const std::string& label)
    {
        auto state = fake->window_state(label);
        return state && !state->destroyed;
    }

    // Calls the command as the page in that window would. The label is the only thing that tells
    // the command which popup is reporting.
    host::Reply ready_from(const std::string& label)
    {
        return harness->invoke("nudge_ready", host::Json::object(), label);
    }

    // Declared before the harness, which gets a pointer to it, so that it is also destroyed after
    // the harness.
    runtime::ManualClock clock;
    // Shared with the app's platform, so the test can read what was sent.
    std::shared_ptr<platform::fake::FakeNotifier> notifier = std::make_shared<platform::fake::FakeNotifier>();
    std::unique_ptr<AppHarness> harness;
    host::AppHandle app;
    // Not owned: it comes from the harness and must not be used after harness.reset().
    host::fake::FakeBackend* fake { nullptr };
};

TEST_F(NudgePopup, ShowBuildsAHiddenUnfocusableFloatingWindowInTheTopRight)
{
    const auto before = current().generation;
    const std::string label = shown_label();
    EXPECT_EQ(label, "nudge-" + std::to_string(before + 1));
    EXPECT_EQ(current().phase, NudgePhase::Building);

    auto state = fake->window_state(label);
    ASSERT_TRUE(state);
    const auto& c = state->config;
    EXPECT_EQ(c.url, "index.html");
    EXPECT_EQ(c.title, "Tallomer");
    // The url is the plain index.html, so this script is what marks the page as the nudge view.
    EXPECT_EQ(c.init_script.value_or(""), "window.__HOURLOOMS_VIEW__='nudge';");
    EXPECT_EQ(c.width, 340);
    EXPECT_EQ(c.height, 116);
    EXPECT_FALSE(c.resizable);
    // The window starts hidden and is shown when its page reports, so an unfinished page is not
    // seen.
    EXPECT_FALSE(c.visible);
    EXPECT_TRUE(c.transparent);
    EXPECT_FALSE(c.decorations);
    EXPECT_TRUE(c.always_on_top);
    EXPECT_FALSE(c.focus);
    EXPECT_FALSE(c.focusable);
    EXPECT_TRUE(c.visible_on_all_workspaces);
    EXPECT_TRUE(c.skip_taskbar);
    EXPECT_FALSE(c.shadow);
    ASSERT_TRUE(c.position);
    // The fake's monitor: work area 1920 wide at the origin, scale 1.
    EXPECT_DOUBLE_EQ(c.position->x, 1572);
    EXPECT_DOUBLE_EQ(c.position->y, 8);
    EXPECT_FALSE(state->visible);
}

// The clock goes 1s + 4s + 54s + 1s. The popup is shown at 1s but ends at 60s, not 61s, because
// its life counts from the build.
TEST_F(NudgePopup, AReadyPageIsShownWithoutFocusAndGoesSixtySecondsAfterItsBuild)
{
    const std::string label = shown_label();
    timers_waiting(1);
    clock.advance(1s);
    ASSERT_TRUE(ready_from(label));
    EXPECT_EQ(current().phase, NudgePhase::Shown);
    auto state = fake->window_state(label);
    EXPECT_TRUE(state->visible);
    EXPECT_FALSE(state->focused);
    EXPECT_TRUE(state->on_all_workspaces);

    clock.advance(4s); // the ready limit: a shown popup stays
    timers_waiting(1);
    EXPECT_TRUE(popup_exists(label));
    // Now at 59s, one second before the end of the life.
    clock.advance(54s);
    timers_waiting(1);
    EXPECT_TRUE(popup_exists(label));
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return !popup_exists(label); }));
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }));
    EXPECT_EQ(current().phase, NudgePhase::None);
    // A popup that was shown and ran out its life is not followed by a notification.
    EXPECT_TRUE(notifier->sent().empty());
}

TEST_F(NudgePopup, APageThatNeverReportsIsDroppedForANotificationAfterFiveSeconds)
{
    const std::string label = shown_label();
    timers_waiting(1);
    // This passes the 2s load limit as well, which does not apply because the page has loaded.
    clock.advance(4999ms);
    timers_waiting(1);
    EXPECT_TRUE(popup_exists(label));
    EXPECT_EQ(fake->window_state(label)->page_loads, 1) << "a loaded page is not asked for again";
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return notifier->sent().size() == 1; }));
    // The fake toolkit marks a window gone when the UI thread takes its Destroyed
    // event, which may come after the timer thread has sent the notification.
    EXPECT_TRUE(eventually([&] { return !popup_exists(label); }));
    const auto sent = notifier->sent().front();
    EXPECT_EQ(sent.title, "Tallomer");
    EXPECT_EQ(sent.body, "You're working with no timer running. Start one?");
    EXPECT_TRUE(sent.sound);
    EXPECT_EQ(current().phase, NudgePhase::None);

    // A late page changes nothing.
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }));
    // The report comes from "main" because the popup's window is gone. The command still succeeds;
    // it just finds no popup to show.
    ASSERT_TRUE(ready_from("main"));
    EXPECT_EQ(current().phase, NudgePhase::None);
}

TEST_F(NudgePopup, APageWhoseLoadStallsIsAskedForAgainAndShownOnceItReports)
{
    // Stalling is on only while the popup is built, so the first load hangs and the second, asked
    // for at 2s, goes through.
    fake->stall_page_loads(true);
    const std::string label = shown_label();
    fake->stall_page_loads(false);
    timers_waiting(1);
    clock.advance(1999ms);
    timers_waiting(1);
    EXPECT_EQ(fake->window_state(label)->page_loads, 1);
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return fake->window_state(label)->page_loads == 2; }));
    timers_waiting(1);
    EXPECT_TRUE(fake->window_state(label)->page_loaded);

    ASSERT_TRUE(ready_from(label));
    EXPECT_EQ(current().phase, NudgePhase::Shown);
    EXPECT_TRUE(fake->window_state(label)->visible);
    // 2s + 3s reaches the 5s ready limit, counted from the build and not from the second load.
    clock.advance(3s); // past the ready limit: the shown popup stays
    timers_waiting(1);
    EXPECT_TRUE(popup_exists(label));
    EXPECT_EQ(fake->window_state(label)->page_loads, 2);
    EXPECT_TRUE(notifier->sent().empty());
}

TEST_F(NudgePopup, APageThatNeverLoadsIsAskedForAgainUntilItGivesWayToTheNotification)
{
    fake->stall_page_loads(true);
    const std::string label = shown_label();
    // The first load is asked for at the build, the second at 2s and the third at 4s.
    for (int loads : { 2, 3 }) {
        timers_waiting(1);
        clock.advance(2s);
        ASSERT_TRUE(eventually([&] { return fake->window_state(label)->page_loads == loads; })) << loads;
    }
    timers_waiting(1);
    EXPECT_TRUE(notifier->sent().empty());
    // At 5s the ready limit comes before the third load's own limit at 6s, so there is no fourth
    // load.
    clock.advance(1s);
    ASSERT_TRUE(eventually([&] { return notifier->sent().size() == 1; }));
    EXPECT_EQ(notifier->sent().front().body, FALLBACK_TEXT);
    EXPECT_TRUE(eventually([&] { return !popup_exists(label); }));
    EXPECT_EQ(fake->window_state(label)->page_loads, 3);
    EXPECT_EQ(current().phase, NudgePhase::None);
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }));
}

TEST_F(NudgePopup, ReadyFromAnyOtherWindowDoesNothing)
{
    const std::string label = shown_label();
    // show has just raised the generation, so g - 1 below cannot wrap under zero.
    const auto g = current().generation;
    // Windows whose labels look like popups of another generation, or not at all.
    for (std::string other : { label_for(g - 1), label_for(g + 1), std::string("nudge-abc"), std::string("main") }) {
        // The main window already exists; the others have to be created so that the command comes
        // from a real window.
        if (other != "main") {
            host::WindowConfig config;
            config.label = other;
            config.visible = false;
            ASSERT_TRUE(app->create_window(config)) << other;
        }
        // The command succeeds for a foreign window too, so only the phase and the popup's
        // visibility show that nothing happened.
        ASSERT_TRUE(ready_from(other)) << other;
        EXPECT_EQ(current().phase, NudgePhase::Building) << other;
        EXPECT_FALSE(fake->window_state(label)->visible) << other;
    }
    // A second ready from the right window after it was shown is harmless too.
    ASSERT_TRUE(ready_from(label));
    ASSERT_TRUE(ready_from(label));
    EXPECT_EQ(current().phase, NudgePhase::Shown);
}

TEST_F(NudgePopup, ASecondShowReplacesTheFirstWhoseTimerThenDoesNothing)
{
    const std::string first = shown_label();
    timers_waiting(1);
    const std::string second = shown_label();
    // Replacing a popup does not cancel its timer: the first keeps waiting for its own deadline
    // and finds out only then that it is stale.
    timers_waiting(2);
    EXPECT_NE(first, second);
    EXPECT_TRUE(eventually([&] { return !popup_exists(first); }));
    EXPECT_TRUE(popup_exists(second));
    ASSERT_TRUE(ready_from(second));

    // Both popups were built at the same clock time, so both timers wake here. The first sees
    // another generation and ends without a notification; the second sees Shown and waits on until
    // 60s.
    clock.advance(5s);
    timers_waiting(1); // the first timer ended, the second waits out the life
    EXPECT_TRUE(eventually([] { return timers_alive() == 1; }));
    EXPECT_TRUE(popup_exists(second));
    EXPECT_TRUE(fake->window_state(second)->visible);
    EXPECT_TRUE(notifier->sent().empty());
}

TEST_F(NudgePopup, AWindowThatCannotBeBuiltGivesTheNotificationAtOnce)
{
    // While the UI thread is held, the toolkit gets a window under the new
    // popup's label behind the app's back, so the popup's build fails.
    UiHold hold(app);
    const auto before = current().generation;
    // show waits for the held UI thread, so it needs a thread of its own; called here it would
    // never return.
    std::thread shower([&] { show(app); });
    // The generation is raised before the window is built, so this is the moment when the popup's
    // label is known and still free.
    ASSERT_TRUE(eventually([&] { return current().generation == before + 1; }));
    host::WindowConfig squatter;
    squatter.label = label_for(before + 1);
    ASSERT_TRUE(fake->create_window(squatter, ""));
    // Must come before the join, because show cannot finish while the UI thread is held.
    hold.release();
    shower.join();

    ASSERT_TRUE(eventually([&] { return notifier->sent().size() == 1; }));
    EXPECT_EQ(notifier->sent().front().body, FALLBACK_TEXT);
    EXPECT_TRUE(notifier->sent().front().sound);
    EXPECT_EQ(current().phase, NudgePhase::None);
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }));
}

TEST_F(NudgePopup, CloseDuringTheBuildDestroysTheNewWindowAndStartsNoTimer)
{
    // Hold the UI thread so that the build waits, close meanwhile, then let it go.
    UiHold hold(app);
    const auto before = current().generation;
    std::thread shower([&] { show(app); });
    ASSERT_TRUE(eventually([&] { return current().generation == before + 1; }));
    // The phase is closed while the build is pending, so show finds its generation no longer open
    // once the window exists and destroys it.
    close(app);
    hold.release();
    shower.join();
    fake->wait_idle();

    const std::string label = label_for(before + 1);
    auto state = fake->window_state(label);
    // The state must exist: the window was really built and then destroyed, not skipped.
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->destroyed);
    EXPECT_EQ(timers_alive(), 0u);
    // Reaches the ready limit, where a timer started by mistake would send the notification.
    clock.advance(5s);
    EXPECT_TRUE(notifier->sent().empty());
}

TEST_F(NudgePopup, FocusOnTheMainWindowClosesThePopupSixHundredMillisecondsLater)
{
    const std::string label = shown_label();
    timers_waiting(1);
    ASSERT_TRUE(ready_from(label));
    fake->deliver_window_event("main", host::WindowEventKind::Blurred);
    fake->deliver_window_event("main", host::WindowEventKind::Focused);
    fake->wait_idle();
    // The two waiters are the popup's own timer and the delayed close that the focus started.
    timers_waiting(2);
    clock.advance(599ms);
    timers_waiting(2);
    EXPECT_TRUE(popup_exists(label));
    clock.advance(1ms);
    EXPECT_TRUE(eventually([&] { return !popup_exists(label); }));
    EXPECT_EQ(current().phase, NudgePhase::None);
}

TEST_F(NudgePopup, APopupShownWithinTheCloseDelayStays)
{
    const std::string first = shown_label();
    timers_waiting(1);
    fake->deliver_window_event("main", host::WindowEventKind::Blurred);
    fake->deliver_window_event("main", host::WindowEventKind::Focused);
    fake->wait_idle();
    timers_waiting(2);
    const std::string second = shown_label();
    // Three waiters: the first popup's timer, the delayed close and the second popup's timer.
    timers_waiting(3);
    ASSERT_TRUE(ready_from(second));
    // The delayed close wakes and ends without closing anything, since it was meant for the first
    // generation. Both popup timers stay alive until their later deadlines.
    clock.advance(600ms);
    EXPECT_TRUE(eventually([] { return timers_alive() == 2; }));
    EXPECT_TRUE(popup_exists(second));
    EXPECT_EQ(current().phase, NudgePhase::Shown);
}

// Delayed closes count in timers_alive too, so zero shows that neither the direct call nor the
// focus event started one.
TEST_F(NudgePopup, CloseSoonWithoutAPopupStartsNothing)
{
    close_soon(app);
    fake->deliver_window_event("main", host::WindowEventKind::Blurred);
    fake->deliver_window_event("main", host::WindowEventKind::Focused);
    fake->wait_idle();
    EXPECT_EQ(timers_alive(), 0u);
    EXPECT_EQ(clock.waiters(), 0u);
}

TEST_F(NudgePopup, EventsOfOtherWindowsAreIgnoredByTheMainWindowListener)
{
    const std::string label = shown_label();
    timers_waiting(1);
    host::WindowConfig other;
    other.label = "changelog";
    ASSERT_TRUE(app->create_window(other));
    fake->deliver_window_event("changelog", host::WindowEventKind::Focused);
    fake->deliver_window_event("changelog", host::WindowEventKind::CloseRequested);
    fake->wait_idle();
    // The one timer is the popup's own; a delayed close would make it two.
    EXPECT_EQ(timers_alive(), 1u);
    EXPECT_TRUE(popup_exists(label));
}

TEST_F(NudgePopup, DestroyingTheMainWindowClosesThePopupAtOnce)
{
    const std::string label = shown_label();
    timers_waiting(1);
    fake->deliver_window_event("main", host::WindowEventKind::Destroyed);
    // The clock is not moved here, so the popup goes without the 600ms delay that focus has.
    // Polling only covers the UI thread's work.
    EXPECT_TRUE(eventually([&] { return !popup_exists(label); }));
    EXPECT_EQ(current().phase, NudgePhase::None);
}

TEST_F(NudgePopup, OpenClosesAndRaisesTheMainWindowAndCloseOnlyCloses)
{
    auto main = app->window("main");
    ASSERT_TRUE(main);

    std::string label = shown_label();
    (void)main->hide();
    EXPECT_EQ(harness->invoke("nudge_close", host::Json::object(), label), host::Reply(nullptr));
    EXPECT_TRUE(eventually([&] { return !popup_exists(label); }));
    EXPECT_EQ(current().phase, NudgePhase::None);
    EXPECT_FALSE(fake->window_state("main")->visible);

    label = shown_label();
    // Takes focus away first, so that the focus seen at the end must come from nudge_open.
    fake->deliver_window_event("main", host::WindowEventKind::Blurred);
    EXPECT_EQ(harness->invoke("nudge_open", host::Json::object(), label), host::Reply(nullptr));
    EXPECT_TRUE(eventually([&] { return !popup_exists(label); }));
    EXPECT_EQ(current().phase, NudgePhase::None);
    const auto state = fake->window_state("main");
    EXPECT_TRUE(state->visible);
    EXPECT_TRUE(eventually([&] { return fake->window_state("main")->focused; }));
}

TEST_F(NudgePopup, DestroyAllLeavesOtherWindowsAndThePhaseAlone)
{
    const std::string label = shown_label();
    host::WindowConfig other;
    // Lacks the dash and number of a popup label, so it must survive even though it shares the
    // word.
    other.label = "nudge";
    ASSERT_TRUE(app->create_window(other));
    destroy_all(app);
    fake->wait_idle();
    EXPECT_FALSE(popup_exists(label));
    EXPECT_TRUE(popup_exists("nudge"));
    EXPECT_TRUE(popup_exists("main"));
    // destroy_all works on windows alone and leaves NUDGES as it was; a caller that also wants the
    // popup closed in the state needs close, as TearDown does.
    EXPECT_EQ(current().phase, NudgePhase::Building);
}

}
