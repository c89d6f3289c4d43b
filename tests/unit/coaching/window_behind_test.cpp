// The window behind the app's own, for the page's offer to track it.

#include "coaching/window_behind.h"

#include "app_harness.h"
#include "coaching/state.h"
#include "window_probes.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

namespace wb = coaching::window_behind;
using tallomer::testing::Probes;
using tallomer::testing::window;

TEST(WindowBehindUs, SkipsOurOwnAndNonNormalWindows)
{
    const std::int32_t own = 500;
    EXPECT_EQ(wb::window_behind_us(std::vector { window(own, 0, "Tallomer", "tallomer"), window(7, 3, "Palette"),
                                       window(7, 0, ""), window(8, 0, "Inbox", "Google Chrome") },
                  own),
        (std::pair<std::string, std::string> { "Google Chrome", "Inbox" }));
    EXPECT_EQ(wb::window_behind_us(std::vector { window(9, 0, "Untitled") }, own),
        (std::pair<std::string, std::string> { "", "Untitled" }));
    EXPECT_EQ(
        wb::window_behind_us(std::vector { window(own, 0, "Tallomer"), window(7, 20, "Dock") }, own), std::nullopt);
}

TEST(LookBehind, AddsTheFrontPageOfABrowserWithATabScript)
{
    Probes p;
    const std::int32_t own = 500;
    p.scripts->answer_with([](const std::string& script) {
        if (script.find("Google Chrome") != std::string::npos)
            return platform::fake::FakeScriptRunner::exited("https://example.org/inbox|||Inbox\n");
        return platform::fake::FakeScriptRunner::exited("https://wrong.example|||x\n");
    });

    p.windows->set(std::vector { window(own, 0, "Tallomer"), window(8, 0, "Inbox - Google Chrome", "Google Chrome") });
    auto behind = wb::look_behind(p.platform, own);
    ASSERT_TRUE(behind);
    EXPECT_EQ(*behind, (wb::WindowBehind { "Google Chrome", "Inbox - Google Chrome", "https://example.org/inbox" }));
    EXPECT_EQ(wb::to_json(*behind).dump(),
        R"({"app":"Google Chrome","title":"Inbox - Google Chrome","url":"https://example.org/inbox"})");
    ASSERT_EQ(p.scripts->calls().size(), 1u);
    EXPECT_EQ(p.scripts->calls()[0].limit, 1500ms);

    // A browser without a tab script, and an application that is no browser.
    for (const char* owner : { "Opera", "Preview" }) {
        p.windows->set(std::vector { window(8, 0, "Page", owner) });
        behind = wb::look_behind(p.platform, own);
        ASSERT_TRUE(behind) << owner;
        EXPECT_EQ(behind->url, std::nullopt) << owner;
        EXPECT_EQ(wb::to_json(*behind)["url"], nullptr);
    }
    EXPECT_EQ(p.scripts->calls().size(), 1u);

    // A tab script that times out leaves the address out.
    p.scripts->answer_with([](const std::string&) { return platform::fake::FakeScriptRunner::timed_out(); });
    p.windows->set(std::vector { window(8, 0, "Inbox", "Google Chrome") });
    EXPECT_EQ(wb::look_behind(p.platform, own)->url, std::nullopt);

    p.windows->set(std::vector { window(own, 0, "Tallomer"), window(8, 3, "Palette") });
    EXPECT_EQ(wb::look_behind(p.platform, own), std::nullopt);
}

TEST(PeekWindowBehind, TheRaiseMarkHoldsForLessThan120Seconds)
{
    runtime::ManualClock clock;
    tallomer::testing::AppHarness harness({ .clock = &clock });
    auto windows = std::make_shared<platform::fake::FakeWindowList>();
    windows->set(std::vector { window(8, 0, "notes.txt", "Editor") });
    harness.app->platform().window_list = windows;
    coaching::CoachState coach;
    const auto raised = std::unexpected(std::string("raised"));

    EXPECT_NE(wb::peek_window_behind(harness.app, coach), raised);
    // A mark from the future counts as just set.
    **coach.raised_at.lock() = clock.monotonic() + 10s;
    EXPECT_EQ(wb::peek_window_behind(harness.app, coach), raised);
    clock.advance(129s);
    EXPECT_EQ(wb::peek_window_behind(harness.app, coach), raised);
    clock.advance(1s);
    EXPECT_NE(wb::peek_window_behind(harness.app, coach), raised);
}

TEST(PeekWindowBehind, AnswersRaisedWithoutLookingWhileTheMarkIsFresh)
{
    runtime::ManualClock clock;
    tallomer::testing::AppHarness harness({ .clock = &clock });
    auto windows = std::make_shared<platform::fake::FakeWindowList>();
    windows->set(std::vector {
        window(static_cast<std::int32_t>(::getpid()), 0, "Tallomer"), window(8, 0, "notes.txt", "Editor") });
    harness.app->platform().window_list = windows;
    harness.app->platform().scripts = std::make_shared<platform::fake::FakeScriptRunner>();
    coaching::CoachState coach;

    **coach.raised_at.lock() = clock.monotonic();
    EXPECT_EQ(wb::peek_window_behind(harness.app, coach), std::unexpected(std::string("raised")));
    EXPECT_EQ(windows->calls(), 0u);

    clock.advance(120s);
    EXPECT_EQ(wb::peek_window_behind(harness.app, coach),
        host::Reply(host::Json::parse(R"({"app":"Editor","title":"notes.txt","url":null})")));

    windows->set(std::vector { window(static_cast<std::int32_t>(::getpid()), 0, "Tallomer") });
    EXPECT_EQ(wb::peek_window_behind(harness.app, coach), host::Reply(host::Json(nullptr)));
}

}
