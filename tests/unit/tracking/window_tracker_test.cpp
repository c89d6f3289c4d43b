// The foreground probe over the fake front process, window list and scripting host.

#include "tracking/window_tracker.h"

#include "window_probes.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

namespace wt = tracking::window_tracker;
using platform::WindowRecord;
using tallomer::testing::Probes;
using tallomer::testing::window;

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

}
