// The permission and privacy-settings commands over a scripted scripting host,
// directly and through the dispatcher.

#include "app_harness.h"
#include "platform/fake/privacy.h"
#include "platform/fake/scripts.h"
#include "tracking/permissions.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using host::Json;
using platform::fake::FakeScriptRunner;
using tracking::permissions::AccessStatus;
using tracking::permissions::BrowserAccess;
namespace perm = tracking::permissions;

namespace {

// The app name a probe script addresses, read back out of the script.
std::string probed_app(const std::string& script)
{
    const std::string head = "try\ntell application \"";
    if (!script.starts_with(head))
        return {};
    return script.substr(head.size(), script.find('"', head.size()) - head.size());
}

class Permissions : public testing::Test {
protected:
    // The running list answers `running`; each probe answers from `answers` by application.
    void serve(std::string running, std::map<std::string, std::string> answers = {})
    {
        scripts.answer_with([running, answers](const std::string& script) {
            if (script == perm::RUNNING_APPS_SCRIPT)
                return FakeScriptRunner::exited(running);
            auto it = answers.find(probed_app(script));
            return it == answers.end() ? FakeScriptRunner::timed_out() : FakeScriptRunner::exited(it->second);
        });
    }
    std::vector<std::pair<std::string, std::optional<std::chrono::milliseconds>>> probes() const
    {
        std::vector<std::pair<std::string, std::optional<std::chrono::milliseconds>>> out;
        for (const auto& call : scripts.calls())
            if (call.script != perm::RUNNING_APPS_SCRIPT)
                out.emplace_back(probed_app(call.script), call.limit);
        return out;
    }

    FakeScriptRunner scripts;
    platform::fake::FakeSettingsPanes panes;
};

TEST_F(Permissions, ListsRunningKnownBrowsersInTableOrderEachProbedFor2Seconds)
{
    serve("Finder, Firefox, google chrome, Arc\n", { { "Arc", "OK" }, { "Google Chrome", "ERR -1743" } });
    const auto list = perm::browser_access_status(scripts);
    EXPECT_EQ(list,
        (std::vector<BrowserAccess> { { "Arc", AccessStatus::Granted }, { "Google Chrome", AccessStatus::Denied },
            { "Firefox", AccessStatus::Unanswered } }));
    EXPECT_EQ(probes(),
        (std::vector<std::pair<std::string, std::optional<std::chrono::milliseconds>>> {
            { "Arc", 2000ms }, { "Google Chrome", 2000ms }, { "Firefox", 2000ms } }));
    ASSERT_FALSE(scripts.calls().empty());
    EXPECT_EQ(scripts.calls().front().limit, std::nullopt) << "the running list waits as long as it takes";
    EXPECT_EQ(perm::to_json(list).dump(),
        R"([{"name":"Arc","status":"granted"},{"name":"Google Chrome","status":"denied"},)"
        R"({"name":"Firefox","status":"unanswered"}])");
}

TEST_F(Permissions, NoRunningBrowserOrNoListMeansNoProbe)
{
    serve("Finder, Safari Technology Preview, Arc Search, Mail");
    EXPECT_TRUE(perm::browser_access_status(scripts).empty());
    EXPECT_TRUE(probes().empty());

    scripts.answer_with([](const std::string&) { return FakeScriptRunner::exited("Arc, Safari", 1); });
    EXPECT_TRUE(perm::browser_access_status(scripts).empty()) << "a failed list is an empty list";
    scripts.answer_with([](const std::string&) { return platform::ProgramRun {}; });
    EXPECT_TRUE(perm::browser_access_status(scripts).empty()) << "no scripting host at all";
}

TEST(RunningApps, SplitsAtEveryCommaTrimsAndDropsEmptyPieces)
{
    EXPECT_EQ(perm::parse_running_apps(" Finder,  Foo, Inc. ,,\u3000, Arc\n"),
        (std::vector<std::string> { "Finder", "Foo", "Inc.", "Arc" }));
    EXPECT_EQ(perm::parse_running_apps(""), std::vector<std::string> {});
    EXPECT_EQ(perm::parse_running_apps("Bad\xff"), (std::vector<std::string> { "Bad\uFFFD" }));
}

TEST_F(Permissions, RequestProbesOnlyTheFourNamesFor120Seconds)
{
    serve("", { { "Safari", "ERR -600" }, { "Firefox", "OK" } });
    const struct {
        const char* name;
        AccessStatus status;
        std::optional<std::string> probed;
    } cases[] = {
        { "SAFARI", AccessStatus::Granted, "Safari" },
        { "firefox", AccessStatus::Granted, "Firefox" },
        { "google chrome", AccessStatus::Unanswered, "Google Chrome" },
        { "Chrome", AccessStatus::Unanswered, std::nullopt },
        { " Arc", AccessStatus::Unanswered, std::nullopt },
        { "Arc ", AccessStatus::Unanswered, std::nullopt },
        { "", AccessStatus::Unanswered, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto before = scripts.calls().size();
        EXPECT_EQ(perm::request_browser_access(scripts, c.name), c.status) << c.name;
        const auto calls = scripts.calls();
        if (!c.probed) {
            EXPECT_EQ(calls.size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(calls.size(), before + 1) << c.name;
        EXPECT_EQ(probed_app(calls.back().script), *c.probed);
        EXPECT_EQ(calls.back().limit, std::optional(120000ms));
    }
}

TEST_F(Permissions, MediaKindsOpenTheirPanesExactly)
{
    for (const char* kind : { "camera", "microphone", "notifications", "Camera", "screen", "", " camera" })
        perm::open_media_settings(panes, kind);
    perm::macos::open_automation_prefs(panes);
    perm::macos::open_screen_recording_prefs(panes);
    EXPECT_EQ(panes.opened(),
        (std::vector<std::string> { "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera",
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
            "x-apple.systempreferences:com.apple.Notifications-Settings.extension",
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation",
            "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture" }));
}

TEST_F(Permissions, AutomationIsGrantedOnlyWhenTheCheckExitsCleanly)
{
    platform::fake::FakeScreenCapture screen(true);
    const struct {
        platform::ProgramRun run;
        bool automation;
    } cases[] = {
        { FakeScriptRunner::exited("Finder"), true },
        { FakeScriptRunner::exited("", 0), true },
        { FakeScriptRunner::exited("Finder", 1), false },
        { platform::ProgramRun {}, false },
    };
    for (const auto& c : cases) {
        scripts.answer_with([&](const std::string&) { return c.run; });
        EXPECT_EQ(perm::check_macos_permissions(screen, scripts), (perm::MacPermissions { true, c.automation }));
    }
    EXPECT_EQ(scripts.calls().front().script,
        "tell application \"System Events\" to return name of first process where it is frontmost");
    EXPECT_EQ(scripts.calls().front().limit, std::nullopt);
    screen.set_allowed(false);
    EXPECT_EQ(perm::to_json(perm::check_macos_permissions(screen, scripts)).dump(),
        R"({"screen_recording":false,"automation":false})");
}

// ---- through the dispatcher ----------------------------------------------

class PermissionCommands : public testing::Test {
protected:
    void SetUp() override
    {
        auto& platform = harness.app->platform();
        platform.scripts = scripts;
        platform.screen_capture = screen;
        platform.settings_panes = panes;
        harness.start();
    }
    tallomer::testing::AppHarness harness { { .setup = tallomer::testing::HarnessOptions::Setup::Product } };
    std::shared_ptr<FakeScriptRunner> scripts = std::make_shared<FakeScriptRunner>();
    std::shared_ptr<platform::fake::FakeScreenCapture> screen
        = std::make_shared<platform::fake::FakeScreenCapture>(true);
    std::shared_ptr<platform::fake::FakeSettingsPanes> panes = std::make_shared<platform::fake::FakeSettingsPanes>();
};

TEST_F(PermissionCommands, AnswerWithTheirReplyShapes)
{
    scripts->answer_with([](const std::string& script) {
        if (script == perm::RUNNING_APPS_SCRIPT)
            return FakeScriptRunner::exited("Safari");
        if (script == perm::AUTOMATION_CHECK_SCRIPT)
            return FakeScriptRunner::exited("Finder");
        return FakeScriptRunner::exited("ERR -1743", 1);
    });
    EXPECT_EQ(
        harness.invoke("check_macos_permissions").value().dump(), R"({"screen_recording":true,"automation":true})");
    EXPECT_EQ(harness.invoke("browser_access_status").value().dump(), R"([{"name":"Safari","status":"denied"}])");
    EXPECT_EQ(harness.invoke("request_browser_access", Json { { "name", "safari" } }).value(), "denied");
    EXPECT_EQ(harness.invoke("request_browser_access", Json { { "name", "Opera" } }).value(), "unanswered");
    EXPECT_EQ(harness.invoke("open_media_settings", Json { { "kind", "microphone" } }).value(), nullptr);
    EXPECT_EQ(harness.invoke("open_automation_settings").value(), nullptr);
    EXPECT_EQ(harness.invoke("open_screen_recording_settings").value(), nullptr);
    EXPECT_EQ(panes->opened().size(), 3u);
}

TEST_F(PermissionCommands, ArgumentsAreCheckedBeforeAnythingRuns)
{
    const auto missing = harness.invoke("request_browser_access");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
        "invalid args `name` for command `request_browser_access`: command request_browser_access missing required "
        "key name");
    EXPECT_FALSE(harness.invoke("open_media_settings", Json { { "kind", 3 } }));
    EXPECT_TRUE(scripts->calls().empty());
    EXPECT_TRUE(panes->opened().empty());
}

TEST(PermissionCommandsWithoutFacilities, AnswerAsASystemThatSaysNo)
{
    tallomer::testing::AppHarness harness { { .setup = tallomer::testing::HarnessOptions::Setup::Product } };
    auto& facilities = harness.app->platform();
    facilities.scripts = nullptr;
    facilities.screen_capture = nullptr;
    facilities.settings_panes = nullptr;
    harness.start();
    EXPECT_EQ(
        harness.invoke("check_macos_permissions").value().dump(), R"({"screen_recording":false,"automation":false})");
    EXPECT_EQ(harness.invoke("browser_access_status").value(), Json::array());
    EXPECT_EQ(harness.invoke("request_browser_access", Json { { "name", "Arc" } }).value(), "unanswered");
    EXPECT_EQ(harness.invoke("open_media_settings", Json { { "kind", "camera" } }).value(), nullptr);
}

}
