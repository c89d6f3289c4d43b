// The tray menu, its title and its handlers, through the fake backend.

#include "app/dispatcher.h"
#include "app_harness.h"
#include "host/raise_main.h"
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <algorithm>

using host::Json;
using tallomer::testing::AppHarness;
using tallomer::testing::HarnessOptions;

namespace {

// n counts copies, not bytes: a piece of two or more bytes is appended whole, so the result has n
// letters whatever their encoded length. Zero or a negative n gives an empty string.
std::string repeat(const std::string& piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

struct LabelCase {
    // Printed when a case fails, since long runs of the same letter are hard to tell apart in the
    // output.
    const char* name;
    std::string label;
    std::string shown;
};

// A cut label is 35 characters plus the ellipsis, so the result stays within 36 as well. A label
// of 36 fits and must come back unchanged; 37 is the first length that loses letters.
TEST(TruncateLabel, KeepsUpTo36CharactersAndCutsLongerOnesTo35AndAnEllipsis)
{
    // The "mixed at the cut" label has 34 + 1 + 1 + 3 = 39 characters. The 35th is the two-byte
    // letter, which stays; the four-byte one after it goes as a whole, so no character is split.
    const std::vector<LabelCase> cases {
        { "empty", "", "" },
        { "short", "WEB-14 Landing page", "WEB-14 Landing page" },
        { "36 ASCII", repeat("a", 36), repeat("a", 36) },
        { "37 ASCII", repeat("a", 37), repeat("a", 35) + "\u2026" },
        { "40 ASCII", repeat("b", 40), repeat("b", 35) + "\u2026" },
        // Two bytes each: the cut counts letters, not bytes.
        { "36 two-byte", repeat("\u00e9", 36), repeat("\u00e9", 36) },
        { "40 two-byte", repeat("\u00e9", 40), repeat("\u00e9", 35) + "\u2026" },
        { "37 three-byte", repeat("\u2603", 37), repeat("\u2603", 35) + "\u2026" },
        { "37 four-byte", repeat("\U0001F600", 37), repeat("\U0001F600", 35) + "\u2026" },
        { "mixed at the cut", repeat("a", 34) + "\u00e9\U0001F600xyz", repeat("a", 34) + "\u00e9\u2026" },
        { "spaces are kept", repeat(" ", 36), repeat(" ", 36) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tray::truncate_label(c.label), c.shown) << c.name;
}

// An empty label reads the same as none, in both states. A running timer's label follows a middle
// dot, a stopped one's follows "Start: ".
TEST(TimerEntryText, FollowsRunningAndLabel)
{
    struct Case {
        bool running;
        std::optional<std::string> label;
        std::string text;
    };
    // The label " " is not trimmed, which is why its text ends in two spaces: one from the prefix,
    // one from the label. In the last case the limit applies to the label alone: the 13 characters
    // of the prefix come on top of the 36.
    const std::vector<Case> cases {
        { true, std::nullopt, "Stop timer" },
        { true, "", "Stop timer" },
        { true, "WEB-14 \u203a Design", "Stop timer \u00b7 WEB-14 \u203a Design" },
        { false, std::nullopt, "Start timer" },
        { false, "", "Start timer" },
        { false, "WEB-14 Landing", "Start: WEB-14 Landing" },
        { false, " ", "Start:  " },
        { true, repeat("x", 37), "Stop timer \u00b7 " + repeat("x", 35) + "\u2026" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tray::timer_entry_text(c.running, c.label), c.text) << c.running << " " << c.label.value_or("<none>");
}

// The product's tray part of the setup step and its dispatcher, nothing else.
class TrayMenuHandlers : public testing::Test {
protected:
    // Builds a new harness on each call, so a test may call it once per case and begin with a
    // fresh app, menu and event list. The options are moved in; a test changes them before the
    // call.
    void start(HarnessOptions options = {})
    {
        harness = std::make_unique<AppHarness>(std::move(options));
        // The handler and the setup step are registered before harness->start(), so both are in
        // place when the app starts. The result of attach_tray is dropped and the step reports
        // success, which lets a test start the app with no tray available.
        harness->app->set_command_handler(app::dispatch);
        harness->app->set_setup([](const host::AppHandle& app) -> host::Status {
            tray::attach_tray(app);
            return {};
        });
        harness->start();
    }

    // Both helpers return a copy of the state at the time of the call, so a test calls them again
    // after a change. value() throws if the fake has no such tray or window.
    host::fake::FakeTrayState tray() const { return harness->fake->tray_state("main").value(); }
    host::fake::FakeWindowState main() const { return harness->fake->window_state("main").value(); }

    // Null until start() has run; tray() and main() dereference it, so start() comes first in each
    // test.
    std::unique_ptr<AppHarness> harness;
};

// Compares the menu entry by entry, order included, so adding or moving an entry in the product
// needs the same change here.
TEST_F(TrayMenuHandlers, SetupGivesTheMenuForAStoppedTimerAndSendsLeftClicksToTheIcon)
{
    start();
    const auto state = tray();
    ASSERT_TRUE(state.menu.has_value());
    const host::Menu expected {
        host::MenuItem::item("tray:toggle-timer", "Start timer"),
        host::MenuItem::item("tray:show-main", "Show Tallomer"),
        host::MenuItem::separator(),
        host::MenuItem::item("tray:quit", "Quit Tallomer", true, "CmdOrCtrl+Q"),
    };
    // Stops the test on a different length, because the loop below indexes both menus with the
    // same i.
    ASSERT_EQ(state.menu->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*state.menu)[i].kind, expected[i].kind) << i;
        EXPECT_EQ((*state.menu)[i].id, expected[i].id) << i;
        EXPECT_EQ((*state.menu)[i].text, expected[i].text) << i;
        EXPECT_EQ((*state.menu)[i].accelerator, expected[i].accelerator) << i;
        EXPECT_TRUE((*state.menu)[i].enabled) << i;
    }
    // With the menu kept off the left button, a left click is free to toggle the main window. No
    // title is set until a command brings one.
    EXPECT_FALSE(state.menu_on_left_click);
    EXPECT_FALSE(state.title.has_value());
}

// Sends the command three times in a row, so each menu has to replace the one before it and
// nothing of an old label may remain.
TEST_F(TrayMenuHandlers, UpdateTrayMenuCommandRebuildsTheTimerEntry)
{
    start();
    // A null activeLabel counts as no label, and success is answered with JSON null.
    EXPECT_EQ(harness->invoke("update_tray_menu", Json { { "running", true }, { "activeLabel", nullptr } }),
        host::Reply(Json(nullptr)));
    EXPECT_EQ(tray().menu->front().text, "Stop timer");

    const std::string long_label = repeat("\u00e9", 40);
    // The command applies the same cut as truncate_label: 40 letters go in, 35 and an ellipsis
    // come out.
    ASSERT_TRUE(harness->invoke("update_tray_menu", Json { { "running", true }, { "activeLabel", long_label } }));
    EXPECT_EQ(tray().menu->front().text, "Stop timer \u00b7 " + repeat("\u00e9", 35) + "\u2026");

    ASSERT_TRUE(harness->invoke("update_tray_menu", Json { { "running", false }, { "activeLabel", "" } }));
    EXPECT_EQ(tray().menu->front().text, "Start timer");
    // The rebuilt menu still has its four entries, so an update of the timer text does not lose
    // the others.
    EXPECT_EQ(tray().menu->size(), 4u);

    // running has no default: arguments without it make the command fail.
    auto bad = harness->invoke("update_tray_menu", Json { { "activeLabel", "x" } });
    EXPECT_FALSE(bad.has_value());
}

// Walks the title through a short time, a longer one, an empty text and null, and checks the
// tooltip after each step.
TEST_F(TrayMenuHandlers, TitleFollowsUpdateTrayTitleWhileTheTooltipKeepsTheName)
{
    start();
    ASSERT_TRUE(harness->invoke("update_tray_title", Json { { "title", "05:12" } }));
    EXPECT_EQ(tray().title, std::optional<std::string>("05:12"));
    // The title changes every second while a timer runs; the tooltip is not
    // touched, so each tick is one change on the bus.
    EXPECT_EQ(tray().tooltip, std::optional<std::string>("Tallomer"));

    ASSERT_TRUE(harness->invoke("update_tray_title", Json { { "title", "1:00:00" } }));
    EXPECT_EQ(tray().title, std::optional<std::string>("1:00:00"));
    EXPECT_EQ(tray().tooltip, std::optional<std::string>("Tallomer"));

    // An empty text is set as it comes.
    ASSERT_TRUE(harness->invoke("update_tray_title", Json { { "title", "" } }));
    EXPECT_EQ(tray().title, std::optional<std::string>(""));
    EXPECT_EQ(tray().tooltip, std::optional<std::string>("Tallomer"));

    // Null removes the title, where the empty text above left one that is set but blank.
    ASSERT_TRUE(harness->invoke("update_tray_title", Json { { "title", nullptr } }));
    EXPECT_FALSE(tray().title.has_value());
    EXPECT_EQ(tray().tooltip, std::optional<std::string>("Tallomer"));
}

// The product remembers the latest title while no host shows the icon and sends it once a host
// appears. The test goes from unhosted to hosted and round again, to cover both a kept text and a
// kept removal.
TEST_F(TrayMenuHandlers, WithoutATrayHostTheTitleIsKeptAndShownAtOnceWhenOneTakesTheIcon)
{
    HarnessOptions options;
    // The tray exists here but no host shows it, so the commands succeed. With tray_available
    // false, as in the next test, they fail.
    options.backend.tray_hosted = false;
    start(options);
    // Waits for posted work first, so the checks that follow a call to it also see its effects.
    // With no events it returns a default one, as back() must not be called on an empty list.
    const auto last_event = [&] {
        harness->fake->wait_idle();
        const auto events = harness->fake->events_delivered("main");
        return events.empty() ? host::fake::DeliveredEvent {} : events.back();
    };
    EXPECT_EQ(harness->invoke("tray_hosted"), host::Reply(Json(false)));
    ASSERT_TRUE(harness->invoke("update_tray_title", Json { { "title", "05:12" } }));
    // The second title replaces the first while both are held back: 05:13 is the one shown later,
    // and 05:12 is dropped.
    ASSERT_TRUE(harness->invoke("update_tray_title", Json { { "title", "05:13" } }));
    EXPECT_FALSE(tray().title.has_value()) << "nothing goes to a tray no host shows";

    harness->fake->set_tray_hosted(true);
    EXPECT_EQ(last_event(), (host::fake::DeliveredEvent { "tray:hosted", true }));
    EXPECT_EQ(tray().title, std::optional<std::string>("05:13"));
    // The command answers with the present state, so a page that missed the event can still ask.
    EXPECT_EQ(harness->invoke("tray_hosted"), host::Reply(Json(true)));
    ASSERT_TRUE(harness->invoke("update_tray_title", Json { { "title", "05:14" } }));
    EXPECT_EQ(tray().title, std::optional<std::string>("05:14"));

    // Let go again: a stop's cleared title is kept for the next host, not sent.
    harness->fake->set_tray_hosted(false);
    EXPECT_EQ(last_event(), (host::fake::DeliveredEvent { "tray:hosted", false }));
    ASSERT_TRUE(harness->invoke("update_tray_title", Json { { "title", nullptr } }));
    // The fake still has the last title sent to it. The removal reaches it when the tray is hosted
    // again, below.
    EXPECT_EQ(tray().title, std::optional<std::string>("05:14"));
    harness->fake->set_tray_hosted(true);
    harness->fake->wait_idle();
    EXPECT_FALSE(tray().title.has_value());
}

// The app itself starts without a tray; it is the commands that report the error, with a fixed
// text.
TEST_F(TrayMenuHandlers, WithoutATrayBothCommandsFailAndTheSetupSaysSo)
{
    HarnessOptions options;
    options.backend.tray_available = false;
    start(options);
    EXPECT_EQ(harness->invoke("update_tray_menu", Json { { "running", true }, { "activeLabel", nullptr } }),
        host::Reply(std::unexpected("tray not found")));
    EXPECT_EQ(harness->invoke("update_tray_title", Json { { "title", "01:00" } }),
        host::Reply(std::unexpected("tray not found")));
    // Called directly, because the fixture's setup step drops this result.
    EXPECT_FALSE(tray::attach_tray(harness->app));
}

// The handler passes the click on to the page and leaves the menu alone; a new text comes through
// update_tray_menu.
TEST_F(TrayMenuHandlers, ToggleEntryEmitsOneEventAndChangesNothingElse)
{
    start();
    // A task to start: the entry is the page's alone.
    ASSERT_TRUE(
        harness->invoke("update_tray_menu", Json { { "running", false }, { "activeLabel", "WEB-14 Landing" } }));
    // A copy taken before the click, to compare with the menu afterwards.
    const auto menu_before = tray().menu;
    harness->fake->click_tray_menu("tray:toggle-timer");
    harness->fake->wait_idle();
    const auto events = harness->fake->events_delivered("main");
    // Stops here on any other count, since events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "tray:toggle-timer");
    EXPECT_TRUE(events[0].payload.is_null());
    EXPECT_EQ(tray().menu->front().text, menu_before->front().text);

    // An id the handler does not know sends nothing, so the count stays at one.
    harness->fake->click_tray_menu("tray:something-else");
    harness->fake->wait_idle();
    EXPECT_EQ(harness->fake->events_delivered("main").size(), 1u);
}

// With nothing to start, the page needs the user, so the window comes forward as well. With a
// label or a running timer the window stays hidden. The event goes out in all five cases.
TEST_F(TrayMenuHandlers, StartTimerWithNoTaskToStartBringsTheWindowOtherwiseOnlyTheEventGoes)
{
    struct Case {
        const char* what;
        std::optional<Json> menu; // update_tray_menu arguments; none: the menu of the setup step
        bool raised;
    };
    const Case cases[] {
        { "signed out: the setup step's \"Start timer\"", std::nullopt, true },
        { "shell left: \"Start timer\" again", Json { { "running", false }, { "activeLabel", nullptr } }, true },
        { "empty label", Json { { "running", false }, { "activeLabel", "" } }, true },
        { "a task picked", Json { { "running", false }, { "activeLabel", "WEB-14 Landing" } }, false },
        { "running", Json { { "running", true }, { "activeLabel", nullptr } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh app per case keeps the event count at one and gives the first case the untouched
        // menu of the setup step.
        start();
        if (c.menu)
            ASSERT_EQ(harness->invoke("update_tray_menu", *c.menu), host::Reply(Json(nullptr)));
        // Hidden first, so that visible and focused afterwards can only come from the click.
        ASSERT_TRUE(harness->app->window("main")->hide());
        harness->fake->click_tray_menu("tray:toggle-timer");
        harness->fake->wait_idle();
        harness->fake->wait_idle();
        const auto events = harness->fake->events_delivered("main");
        // Counts the matching events instead of the whole list, so other events delivered to the
        // window do not matter here.
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                      [](const auto& e) { return e.event == "tray:toggle-timer" && e.payload.is_null(); }),
            1);
        EXPECT_EQ(main().visible, c.raised);
        EXPECT_EQ(main().focused, c.raised);
    }
}

// Five events that must be ignored come first, then two left clicks: one hides the window, the
// next shows it again.
TEST_F(TrayMenuHandlers, LeftClickTogglesTheMainWindowOtherClicksDoNothing)
{
    start();
    // The ignored clicks below are judged by the window staying visible, so it has to be visible
    // to begin with.
    ASSERT_TRUE(main().visible);
    auto click = [&](host::TrayEvent event) {
        harness->fake->click_tray(event);
        // Twice: the focus change is itself posted while the click is handled.
        harness->fake->wait_idle();
        harness->fake->wait_idle();
    };
    using Kind = host::TrayEvent::Kind;
    click({ Kind::Click, host::MouseButton::Right, true });
    click({ Kind::Click, host::MouseButton::Middle, true });
    // Differs from the click that toggles the window in the last field alone, so that flag decides
    // whether a left click counts.
    click({ Kind::Click, host::MouseButton::Left, false });
    click({ Kind::DoubleClick, host::MouseButton::Left, true });
    click({ Kind::Enter, host::MouseButton::Left, true });
    EXPECT_TRUE(main().visible);

    click({ Kind::Click, host::MouseButton::Left, true });
    EXPECT_FALSE(main().visible);

    // Bringing the window back also focuses it and leaves it not minimized; being visible alone is
    // not enough.
    click({ Kind::Click, host::MouseButton::Left, true });
    EXPECT_TRUE(main().visible);
    EXPECT_TRUE(main().focused);
    EXPECT_FALSE(main().minimized);
}

// Uses the same raising as a left click on a hidden window, reached here through the menu.
TEST_F(TrayMenuHandlers, ShowEntryRaisesAHiddenMainWindow)
{
    start();
    ASSERT_TRUE(harness->app->window("main")->hide());
    harness->fake->click_tray_menu("tray:show-main");
    harness->fake->wait_idle();
    harness->fake->wait_idle();
    EXPECT_TRUE(main().visible);
    EXPECT_TRUE(main().focused);
}

// Tries the three ways to the main window after it is gone: raise_main itself, the menu entry and
// a left click. None may fail on the missing window or make a new one.
TEST_F(TrayMenuHandlers, RaiseMainWithoutAMainWindowDoesNothing)
{
    start();
    // Another window keeps the app running once the main one is gone.
    host::WindowConfig other;
    other.label = "other";
    ASSERT_TRUE(harness->app->create_window(other));
    harness->fake->deliver_window_event("main", host::WindowEventKind::Destroyed);
    harness->fake->wait_idle();
    // Confirms that the lookup now gives null, the case the calls below have to cope with.
    ASSERT_EQ(harness->app->window("main"), nullptr);
    host::raise_main(harness->app);
    harness->fake->click_tray_menu("tray:show-main");
    harness->fake->click_tray({ host::TrayEvent::Kind::Click, host::MouseButton::Left, true });
    harness->fake->wait_idle();
    // The fake keeps the state of a destroyed window, so main() can still be read.
    EXPECT_TRUE(main().destroyed);
    EXPECT_FALSE(main().visible);
    EXPECT_TRUE(harness->fake->running());
}

}
