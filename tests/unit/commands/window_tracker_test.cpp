// The foreground probe and the look behind the app's own window, over the fake
// front process, window list and scripting host.

#include "commands/window_tracker.h"

#include "app_harness.h"
#include "platform/fake/front_process.h"
#include "platform/fake/scripts.h"
#include "platform/fake/window_list.h"
#include "platform/platform.h"
#include "session/state.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

namespace wt = commands::window_tracker;
using platform::WindowRecord;

WindowRecord window(std::int32_t pid, std::int32_t layer, std::optional<std::string> name,
    std::optional<std::string> owner = std::nullopt)
{
    return WindowRecord { pid, layer, std::move(name), std::move(owner) };
}

struct AnswerCase {
    std::string text;
    std::optional<wt::FrontAnswer> parsed;
};

class FrontAnswer : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(FrontAnswer, Parses)
{
    EXPECT_EQ(wt::parse_front_answer(GetParam().text), GetParam().parsed) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, FrontAnswer,
    ::testing::Values(AnswerCase { "412|||Finder|||", wt::FrontAnswer { 412, "Finder", "" } },
        AnswerCase { "  412 ||| Finder ||| Report  \n", wt::FrontAnswer { 412, "Finder", "Report" } },
        AnswerCase { "7|||Code", wt::FrontAnswer { 7, "Code", "" } },
        AnswerCase { "7|||Term|||a ||| b|||c", wt::FrontAnswer { 7, "Term", "a ||| b|||c" } },
        AnswerCase { "+9|||X|||t", wt::FrontAnswer { 9, "X", "t" } },
        AnswerCase { "4294967295|||X|||", wt::FrontAnswer { 4294967295u, "X", "" } },
        AnswerCase { "4294967296|||X|||", std::nullopt }, AnswerCase { "-9|||X|||t", std::nullopt },
        AnswerCase { "+|||X|||t", std::nullopt }, AnswerCase { "12a|||X|||t", std::nullopt },
        AnswerCase { "", std::nullopt }, AnswerCase { "412 Finder", std::nullopt },
        AnswerCase { "|||Finder|||x", std::nullopt }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ChooseTitle, PrefersTheFirstNamedNormalWindowOfTheProcess)
{
    const std::vector<WindowRecord> palette_empty_report { window(412, 3, "Palette"), window(412, 0, ""),
        window(99, 0, "Other app"), window(412, 0, "Report.pdf"), window(412, 0, "Later") };
    EXPECT_EQ(wt::choose_title(palette_empty_report, 412, "script"), "Report.pdf");

    EXPECT_EQ(wt::choose_title(std::vector { window(412, 3, "Palette"), window(412, 5, "Second") }, 412, "script"),
        "Palette");
    EXPECT_EQ(wt::choose_title(std::vector { window(412, 9, "Dock"), window(412, 0, std::nullopt) }, 412, "script"),
        "script");
    EXPECT_EQ(wt::choose_title(std::vector { window(413, 0, "Not ours") }, 412, ""), "");
    EXPECT_EQ(wt::choose_title(std::nullopt, 412, "script"), "script");
    // A window without a process never counts.
    EXPECT_EQ(wt::choose_title(std::vector { WindowRecord { std::nullopt, 0, "x", std::nullopt } }, 412, "s"), "s");
}

TEST(WindowBehindUs, SkipsOurOwnAndNonNormalWindows)
{
    const std::int32_t own = 500;
    EXPECT_EQ(wt::window_behind_us(std::vector { window(own, 0, "Tallomer", "tallomer"), window(7, 3, "Palette"),
                                       window(7, 0, ""), window(8, 0, "Inbox", "Google Chrome") },
                  own),
        (std::pair<std::string, std::string> { "Google Chrome", "Inbox" }));
    EXPECT_EQ(wt::window_behind_us(std::vector { window(9, 0, "Untitled") }, own),
        (std::pair<std::string, std::string> { "", "Untitled" }));
    EXPECT_EQ(
        wt::window_behind_us(std::vector { window(own, 0, "Tallomer"), window(7, 20, "Dock") }, own), std::nullopt);
}

struct Probes {
    std::shared_ptr<platform::fake::FakeFrontProcess> front = std::make_shared<platform::fake::FakeFrontProcess>();
    std::shared_ptr<platform::fake::FakeWindowList> windows = std::make_shared<platform::fake::FakeWindowList>();
    std::shared_ptr<platform::fake::FakeScriptRunner> scripts = std::make_shared<platform::fake::FakeScriptRunner>();
    platform::Platform platform;

    Probes()
    {
        platform.front_process = front;
        platform.window_list = windows;
        platform.scripts = scripts;
    }
};

TEST(GetForeground, CombinesTheAnswerTheWindowListAndTheCommandName)
{
    Probes p;
    p.front->set_answer("412|||Finder|||");
    p.front->set_command_name(412, "  /System/Finder \n");
    p.windows->set(std::vector { window(412, 0, "Downloads") });

    EXPECT_EQ(wt::get_foreground(p.platform), (wt::WindowInfo { "Finder", "Downloads", "/System/Finder", 412 }));
    EXPECT_EQ(p.front->last_describe_limit(), 1500ms);
    EXPECT_EQ(p.front->last_command_name_limit(), 1000ms);

    // Without a named window of the process and without a command name.
    p.windows->set(std::vector { window(77, 0, "Other") });
    p.front->set_answer("413|||Finder|||");
    EXPECT_EQ(wt::get_foreground(p.platform), (wt::WindowInfo { "Finder", "", "", 413 }));

    // No window list: the answer's own title.
    p.windows->set(std::nullopt);
    p.front->set_answer("413|||Finder|||Script title");
    EXPECT_EQ(wt::get_foreground(p.platform)->title, "Script title");
}

TEST(GetForeground, NoUsableAnswerIsNoWindow)
{
    Probes p;
    p.front->set_answer(std::nullopt);
    EXPECT_EQ(wt::get_foreground(p.platform), std::nullopt);
    p.front->set_answer("garbage");
    EXPECT_EQ(wt::get_foreground(p.platform), std::nullopt);
    // Nothing asked of the process table for an answer that names no process.
    EXPECT_EQ(p.front->command_name_calls(), 0u);

    platform::Platform empty;
    EXPECT_EQ(wt::get_foreground(empty), std::nullopt);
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
    auto behind = wt::look_behind(p.platform, own);
    ASSERT_TRUE(behind);
    EXPECT_EQ(*behind, (wt::WindowBehind { "Google Chrome", "Inbox - Google Chrome", "https://example.org/inbox" }));
    EXPECT_EQ(wt::to_json(*behind).dump(),
        R"({"app":"Google Chrome","title":"Inbox - Google Chrome","url":"https://example.org/inbox"})");
    ASSERT_EQ(p.scripts->calls().size(), 1u);
    EXPECT_EQ(p.scripts->calls()[0].limit, 1500ms);

    // A browser without a tab script, and an application that is no browser.
    for (const char* owner : { "Opera", "Preview" }) {
        p.windows->set(std::vector { window(8, 0, "Page", owner) });
        behind = wt::look_behind(p.platform, own);
        ASSERT_TRUE(behind) << owner;
        EXPECT_EQ(behind->url, std::nullopt) << owner;
        EXPECT_EQ(wt::to_json(*behind)["url"], nullptr);
    }
    EXPECT_EQ(p.scripts->calls().size(), 1u);

    // A tab script that times out leaves the address out.
    p.scripts->answer_with([](const std::string&) { return platform::fake::FakeScriptRunner::timed_out(); });
    p.windows->set(std::vector { window(8, 0, "Inbox", "Google Chrome") });
    EXPECT_EQ(wt::look_behind(p.platform, own)->url, std::nullopt);

    p.windows->set(std::vector { window(own, 0, "Tallomer"), window(8, 3, "Palette") });
    EXPECT_EQ(wt::look_behind(p.platform, own), std::nullopt);
}

TEST(RaiseMark, FreshForLessThan120Seconds)
{
    session::CoachState coach;
    const runtime::Instant mark { std::chrono::hours(5) };
    EXPECT_FALSE(wt::raise_mark_fresh(coach, mark));
    **coach.raised_at.lock() = mark;
    EXPECT_TRUE(wt::raise_mark_fresh(coach, mark - 10s)); // a mark from the future counts as just set
    EXPECT_TRUE(wt::raise_mark_fresh(coach, mark + 119s));
    EXPECT_FALSE(wt::raise_mark_fresh(coach, mark + 120s));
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
    session::CoachState coach;

    **coach.raised_at.lock() = clock.monotonic();
    EXPECT_EQ(wt::peek_window_behind(harness.app, coach), std::unexpected(std::string("raised")));
    EXPECT_EQ(windows->calls(), 0u);

    clock.advance(120s);
    EXPECT_EQ(wt::peek_window_behind(harness.app, coach),
        host::Reply(host::Json::parse(R"({"app":"Editor","title":"notes.txt","url":null})")));

    windows->set(std::vector { window(static_cast<std::int32_t>(::getpid()), 0, "Tallomer") });
    EXPECT_EQ(wt::peek_window_behind(harness.app, coach), host::Reply(host::Json(nullptr)));
}

}
