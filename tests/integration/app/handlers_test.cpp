// The command handlers as the dispatcher calls them: built from the
// application handle, against a real HTTP server and real files.

#include "app/handlers.h"
#include "auth/token_read.h"
#include "config/config.h"
#include "host/fake/fake_backend.h"
#include "platform/platform.h"
#include "service_fixture.h"
#include "sync/api_request.h"
#include "timer/session_record.h"
#include "tracking/tracker_state.h"

#include <cstdlib>
#include <unistd.h>

using commands_it::ServiceTest;
using nlohmann::json;
using tallomer::testing::ScriptedAnswer;

namespace fs = std::filesystem;

namespace {

// Calls the handlers directly with an application handle built in SetUp, with a fake backend, fake
// keychain and manual clock around real files and a real HTTP server. The handle manages the
// coach, session, hook and tracker states, and the fixture keeps shared pointers to the same
// objects, so a test can prepare state before a call and read it afterwards. XDG_DATA_HOME points
// at a folder of the test's own while it runs and is put back in TearDown.
class Handlers : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // Process id and test name together keep parallel runs and neighbouring tests out of each
        // other's files.
        data_home = fs::temp_directory_path()
            / ("tallomer-handlers-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data_home);
        fs::create_directories(data_home);
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned. An unset variable leaves the optional empty, and TearDown then unsets
        // it again.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            saved_data_home = old;
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);

        keychain = std::make_shared<platform::fake::FakeKeychain>();
        auto platform = std::make_shared<platform::Platform>();
        platform->keychain = keychain;
        // The built configuration is kept except for the two addresses, which must name the local
        // server before the app is created from it.
        auto config = std::make_shared<host::Settings>(config::build());
        config->build.site_origin = service->origin();
        config->build.api_base = service->api_base();
        host::Context context;
        context.settings = config;
        app = host::App::create(std::move(context), std::make_unique<host::fake::FakeBackend>(), platform, clock);
        coach = std::make_shared<coaching::CoachState>();
        sessions = std::make_shared<timer::SessionState>();
        app->manage(coach);
        app->manage(sessions);
        hooks = std::make_shared<app::Hooks>();
        // Stands in for closing the nudge windows and counts the calls, so tests can tell which
        // commands trigger it.
        hooks->close_nudges = [this](const host::AppHandle&) { ++nudges_closed; };
        app->manage(hooks);
        tracker = std::make_shared<tracking::TrackerState>();
        app->manage(tracker);
    }
    void TearDown() override
    {
        if (saved_data_home)
            ::setenv("XDG_DATA_HOME", saved_data_home->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(data_home);
    }

    fs::path data_home;
    std::optional<std::string> saved_data_home;
    runtime::ManualClock clock;
    std::shared_ptr<platform::fake::FakeKeychain> keychain;
    host::AppHandle app;
    std::shared_ptr<coaching::CoachState> coach;
    std::shared_ptr<timer::SessionState> sessions;
    std::shared_ptr<app::Hooks> hooks;
    int nudges_closed { 0 };
    std::shared_ptr<tracking::TrackerState> tracker;

    // A tracking run in progress; its signal tells whether it was told to stop.
    runtime::StopSignal track()
    {
        // Installing a fresh stop channel gives back the signal that belongs to it. Each call to
        // track() therefore yields a signal for that run alone, and a stop sent to an earlier run
        // does not show on it.
        auto signal = tracker->stop_tx.replace().value();
        **tracker->running.lock() = true;
        return signal;
    }
};

TEST_F(Handlers, KeyValueFilesLiveInTheAppDataDirectory)
{
    auto before = app::kv_read(app, "daily_ledger");
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(before->is_null());

    ASSERT_TRUE(app::kv_write(app, "daily_ledger", R"({"date":"2025-12-02","totalSec":0,"sessions":[]})"));
    EXPECT_TRUE(fs::exists(data_home / "com.wrenfold.tallomer" / "kv-daily_ledger.json"));
    auto after = app::kv_read(app, "daily_ledger");
    ASSERT_TRUE(after.has_value());
    // The value comes back as a JSON string holding the written text, not as a parsed object.
    EXPECT_EQ(*after, json(R"({"date":"2025-12-02","totalSec":0,"sessions":[]})"));

    // The key becomes part of a file name, so one with path parts is refused with an error before
    // it can point outside the directory.
    auto bad = app::kv_write(app, "../escape", "x");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "invalid key");
}

TEST_F(Handlers, ApiRequestUsesTheConfiguredBaseAndTheKeychain)
{
    auto token = service->issue_token();
    ASSERT_TRUE(token.has_value());
    keychain->put("Hourlooms", "Hourlooms/auth_token", *token);
    auto reply = activity_sync::api_request(app, "GET", "/workspaces", std::nullopt);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ((*reply)["status"], 200);
    auto seen = service->requests("/api/workspaces");
    ASSERT_TRUE(seen.has_value());
    // Exactly one request means the handler did not retry or probe the service first.
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0]["headers"]["authorization"], "Bearer " + *token);
}

TEST_F(Handlers, AccountCommandsRunTheirHooks)
{
    auto token = service->issue_token();
    ASSERT_TRUE(token.has_value());
    keychain->put("Hourlooms", "Hourlooms/auth_token", *token);
    auto user = app::auth_session(app, *coach);
    ASSERT_TRUE(user.has_value()) << user.error();
    EXPECT_TRUE(user->is_object());

    **coach->nudge_enabled.lock() = true;
    auto out = app::auth_sign_out(app, *coach);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_TRUE(out->is_null());
    EXPECT_EQ(nudges_closed, 1);
    // The flag was set to true just before, so reading false here shows that signing out reset the
    // coach.
    EXPECT_EQ(coach->nudge_enabled.read(), std::optional<bool>(false));
    EXPECT_FALSE(keychain->peek("Hourlooms", "Hourlooms/auth_token").has_value());

    // With the token gone, a session check and a second forget both succeed with null; being
    // signed out is not an error.
    auto none = app::auth_session(app, *coach);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->is_null());
    EXPECT_TRUE(app::forget_session(app, *coach).value().is_null());
}

TEST_F(Handlers, SessionCommandsCloseNudgesAndRecord)
{
    auto started = app::start_session_tracking(app, *sessions, "ws_acme", std::string("ses_1"));
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(started->is_null());
    EXPECT_EQ(nudges_closed, 1);
    auto record = sessions->active.read().value();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->workspace_id, "ws_acme");
    // The manual clock stands still, so the start time can be compared exactly.
    EXPECT_EQ(record->started_at, clock.now());

    // Ending the session removes the record but must leave the tracker running, so a run is put in
    // progress first to make a wrong stop visible.
    auto run = track();
    EXPECT_TRUE(app::end_session_tracking(app).value().is_null());
    EXPECT_FALSE(sessions->active.read().value().has_value());
    EXPECT_FALSE(run.stop_requested()) << "ending the record leaves tracking to its callers";
    EXPECT_TRUE(tracker->running.read().value());

    ASSERT_TRUE(app::start_session_tracking(app, *sessions, "ws_acme", std::nullopt));
    EXPECT_EQ(nudges_closed, 2);
    // A record is active here, so it is forgotten, the call answers true and the run is told to
    // stop.
    EXPECT_TRUE(timer::forget_if(*sessions, std::nullopt, false, app));
    EXPECT_TRUE(run.stop_requested());
    EXPECT_FALSE(tracker->running.read().value());
    // A second run begins while no record is left. The next call passes false and changes nothing;
    // the one after passes true, and that run is stopped even though there was no record to
    // forget.
    auto next = track();
    EXPECT_FALSE(timer::forget_if(*sessions, std::nullopt, false, app));
    EXPECT_FALSE(next.stop_requested());
    EXPECT_TRUE(timer::forget_if(*sessions, std::nullopt, true, app));
    EXPECT_TRUE(next.stop_requested());
}

TEST_F(Handlers, ReadTokenThroughTheApp)
{
    // Three outcomes are kept apart: no token stored, a token read, and a failed read. A locked
    // keychain must not look like being signed out.
    EXPECT_EQ(auth::read_token(app), auth::TokenRead { auth::TokenRead::NoToken {} });
    keychain->put("Hourlooms", "Hourlooms/auth_token", "tok");
    EXPECT_EQ(*auth::read_token(app).token(), "tok");
    keychain->fail_reads("locked");
    EXPECT_TRUE(auth::read_token(app).failed());
}

}
