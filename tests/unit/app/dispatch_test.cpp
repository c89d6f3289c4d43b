// The command dispatcher as pages reach it through the host.

#include "app/dispatcher.h"
#include "app_harness.h"
#include "coaching/running.h"
#include "coaching/state.h"
#include "timer/session_state.h"

#include <gtest/gtest.h>

using host::Json;
using tallomer::testing::AppHarness;
using tallomer::testing::HarnessOptions;

namespace {

class Dispatch : public testing::Test {
protected:
    void SetUp() override { harness.start(); }
    AppHarness harness { HarnessOptions { .setup = HarnessOptions::Setup::Product, .ws_base = "wss://live.example" } };
};

TEST_F(Dispatch, NamesAreComparedExactly)
{
    for (const char* name : { "Get_platform", "get_platform ", "GET_PLATFORM", "get-platform", "" }) {
        auto reply = harness.invoke(name);
        ASSERT_FALSE(reply) << name;
        EXPECT_EQ(reply.error(), std::string("Command ") + name + " not found");
    }
    EXPECT_EQ(harness.invoke("get_platform").value(), "linux");
}

TEST_F(Dispatch, OwnCommandsAnswerTheSameAllRunLong)
{
    const auto env = harness.invoke("app_environment");
    ASSERT_TRUE(env) << env.error();
    const auto first = *env;
    EXPECT_EQ(first.dump(), R"({"name":"dev","wsBase":"wss://live.example","updates":true})");
    EXPECT_EQ(harness.invoke("app_environment", Json { { "unused", 1 } }).value(), first);
    // Every window may call every command, whatever its label.
    for (const char* label : { "changelog", "nudge-3", "nudge", "whatever" }) {
        host::WindowConfig window;
        window.label = label;
        ASSERT_TRUE(harness.app->create_window(window));
        auto reply = harness.invoke("get_platform", Json::object(), label);
        ASSERT_TRUE(reply) << label << ": " << reply.error();
        EXPECT_EQ(*reply, "linux") << label;
    }
}

TEST_F(Dispatch, RecordingFlagTakesOnlyABoolean)
{
    ASSERT_TRUE(harness.invoke("set_recording_allowed", Json { { "allowed", true } }));
    EXPECT_TRUE(coaching::RECORDING_ALLOWED.load());
    auto wrong = harness.invoke("set_recording_allowed", Json { { "allowed", "false" } });
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(),
        "invalid args `allowed` for command `set_recording_allowed`: invalid type: string \"false\", expected a "
        "boolean");
    EXPECT_TRUE(coaching::RECORDING_ALLOWED.load());
    ASSERT_TRUE(harness.invoke("set_recording_allowed", Json { { "allowed", false }, { "extra", "ignored" } }));
    EXPECT_FALSE(coaching::RECORDING_ALLOWED.load());
}

TEST_F(Dispatch, SessionRecordArguments)
{
    auto state = harness.app->try_state<timer::SessionState>();
    ASSERT_TRUE(state);
    auto recorded = [&] { return state->active.read().value(); };

    auto rejected = harness.invoke("start_session_tracking", Json { { "workspaceId", nullptr } });
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error(),
        "invalid args `workspaceId` for command `start_session_tracking`: invalid type: null, expected a string");
    EXPECT_FALSE(recorded().has_value());

    auto missing = harness.invoke("start_session_tracking", Json::object());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
        "invalid args `workspaceId` for command `start_session_tracking`: command start_session_tracking missing "
        "required key workspaceId");

    for (const Json& args :
        { Json { { "workspaceId", "ws_1" } }, Json { { "workspaceId", "ws_1" }, { "sessionId", nullptr } } }) {
        ASSERT_TRUE(harness.invoke("start_session_tracking", args)) << args.dump();
        ASSERT_TRUE(recorded().has_value());
        EXPECT_EQ(recorded()->workspace_id, "ws_1");
        EXPECT_FALSE(recorded()->session_id.has_value());
        ASSERT_TRUE(harness.invoke("end_session_tracking"));
        EXPECT_FALSE(recorded().has_value());
    }
}

TEST_F(Dispatch, PayloadThatIsNoObjectHasNoMembers)
{
    auto missing = harness.invoke("kv_read", Json::array());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "invalid args `key` for command `kv_read`: command kv_read missing required key key");
}

TEST(DispatchBeforeSetup, MissingStateObjectIsAnErrorNotACrash)
{
    AppHarness harness;
    harness.app->set_command_handler(app::dispatch);
    harness.start();
    auto reply = harness.invoke("forget_session");
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find("CoachState"), std::string::npos) << reply.error();
    EXPECT_NE(reply.error().find("forget_session"), std::string::npos) << reply.error();
}

TEST_F(Dispatch, SetupCreatesTheDataDirectoryAndStateObjects)
{
    EXPECT_TRUE(std::filesystem::exists(harness.data_dir / "hourlooms.db"));
    EXPECT_TRUE(harness.app->try_state<timer::SessionState>());
    EXPECT_TRUE(harness.app->try_state<coaching::CoachState>());
    EXPECT_TRUE(harness.app->try_state<coaching::PresenceState>());
    auto main = harness.fake->window_state("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    auto menu = harness.fake->app_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->front().children.at(1).text, "Update Logs\u2026");
}

}
