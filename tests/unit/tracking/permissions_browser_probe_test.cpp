// Browser tab scripts and the access probe over a scripted scripting host.

#include "platform/fake/scripts.h"
#include "tracking/browser_tracker.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::fake::FakeScriptRunner;
using tracking::browser_tracker::AccessStatus;
using tracking::browser_tracker::BrowserTab;
namespace bt = tracking::browser_tracker;

namespace {

TEST(BrowserScript, NamesTheApplicationTheBrowserAnswersTo)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "Arc", "Arc" },
        { "ARC", "Arc" },
        { "brave", "Brave Browser" },
        { "Brave Browser", "Brave Browser" },
        { "chrome", "Google Chrome" },
        { "Google Chrome", "Google Chrome" },
        { "MSEdge", "Microsoft Edge" },
        { "Microsoft Edge", "Microsoft Edge" },
        { "Vivaldi", "Vivaldi" },
        { "Opera", std::nullopt },
        { "Safari", std::nullopt },
        { "Google Chrome Canary", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [app, addressed] : cases) {
        auto script = bt::browser_script(app);
        if (!addressed) {
            EXPECT_FALSE(script.has_value()) << app;
            continue;
        }
        ASSERT_TRUE(script.has_value()) << app;
        EXPECT_EQ(*script,
            "tell application \"" + *addressed
                + "\"\ntry\n    set t to active tab of front window\n    return (URL of t) & \"|||\" & (title of "
                  "t)\non error\n    return \"\"\nend try\nend tell");
    }
    EXPECT_EQ(bt::browser_script("firefox"),
        "tell application \"Firefox\"\ntry\n    return (URL of active tab of front window) & \"|||\" & (title of "
        "active tab of front window)\non error\n    return \"\"\nend try\nend tell");
}

TEST(TabAnswer, AnAddressIsNeededTheTitleMayBeEmpty)
{
    const std::pair<const char*, std::optional<BrowserTab>> cases[] = {
        { " https://a.test/x ||| Page \n", BrowserTab { "https://a.test/x", "Page" } },
        { "https://a.test/|||", BrowserTab { "https://a.test/", "" } },
        { "https://a.test/|||a|||b", BrowserTab { "https://a.test/", "a|||b" } },
        { "https://a.test/|||missing value", BrowserTab { "https://a.test/", "missing value" } },
        { "|||Page", std::nullopt },
        { "missing value|||Page", std::nullopt },
        { "missing value", std::nullopt },
        { "https://a.test/ no separator", std::nullopt },
        { "   \n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [output, tab] : cases)
        EXPECT_EQ(bt::parse_tab_answer(output), tab) << output;
}

TEST(RunOsascript, OnlyACleanExitWithAUsableAnswerGivesAPage)
{
    FakeScriptRunner scripts;
    const std::pair<platform::ProgramRun, std::optional<BrowserTab>> cases[] = {
        { FakeScriptRunner::exited("https://a.test/|||A"), BrowserTab { "https://a.test/", "A" } },
        { FakeScriptRunner::exited("https://a.test/|||A", 1), std::nullopt },
        { FakeScriptRunner::timed_out(), std::nullopt },
        { platform::ProgramRun {}, std::nullopt },
        { platform::ProgramRun { platform::ProgramRun::End::Exited, 0, std::nullopt }, std::nullopt },
        { FakeScriptRunner::exited("https://a.test/|||\xff"), std::nullopt },
    };
    for (const auto& [run, tab] : cases) {
        scripts.answer_with([&](const std::string&) { return run; });
        EXPECT_EQ(bt::run_osascript(scripts, "script", 1500ms), tab);
    }
    EXPECT_EQ(scripts.calls().front().limit, std::optional(1500ms));
}

TEST(Probe, AnswersFromWhatTheProbePrinted)
{
    const std::pair<const char*, AccessStatus> cases[] = {
        { "OK", AccessStatus::Granted },
        { " OK\n", AccessStatus::Granted },
        { "ERR -1743", AccessStatus::Denied },
        { "ERR -600", AccessStatus::Granted },
        { "ERR", AccessStatus::Granted },
        { "-1743", AccessStatus::Denied },
        { "ok", AccessStatus::Unanswered },
        { "", AccessStatus::Unanswered },
    };
    for (const auto& [output, status] : cases)
        EXPECT_EQ(bt::classify_probe_answer(output), status) << output;
    EXPECT_EQ(bt::access_status_text(AccessStatus::Granted), "granted");
    EXPECT_EQ(bt::access_status_text(AccessStatus::Denied), "denied");
    EXPECT_EQ(bt::access_status_text(AccessStatus::Unanswered), "unanswered");
}

TEST(Probe, RunsItsScriptWithTheLimitAndReadsAnyExit)
{
    FakeScriptRunner scripts;
    scripts.answer_with([](const std::string&) { return FakeScriptRunner::exited("ERR -1743", 1); });
    EXPECT_EQ(bt::probe(scripts, "Google Chrome", 2s), AccessStatus::Denied);
    ASSERT_EQ(scripts.calls().size(), 1u);
    EXPECT_EQ(scripts.calls()[0].script,
        "try\ntell application \"Google Chrome\" to count windows\nreturn \"OK\"\non error errMsg number "
        "errNum\nreturn \"ERR \" & errNum\nend try");
    EXPECT_EQ(scripts.calls()[0].limit, std::optional(2000ms));

    scripts.answer_with([](const std::string&) { return FakeScriptRunner::timed_out(); });
    EXPECT_EQ(bt::probe(scripts, "Arc", 2s), AccessStatus::Unanswered);
    scripts.answer_with([](const std::string&) { return platform::ProgramRun {}; });
    EXPECT_EQ(bt::probe(scripts, "Arc", 2s), AccessStatus::Unanswered);
}

}
