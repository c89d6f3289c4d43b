// The real binary, signed in against the fake service, whose entries uploads
// are answered with a redirect to another host (a second fake service that
// would take anything): nothing reaches that host, the rows stay, and they
// reach the service at the next run once it answers normally.

#include "app_process.h"
#include "db/activity_store.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::ScriptedAnswer;
using tallomer::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Starts the upload loop once the main window has loaded, then tells the test.
constexpr const char* START_SYNC = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  window.addEventListener('load', async () => {
    let body = { step: 'syncing' };
    try {
      await ipc.invoke('start_activity_sync', { workspaceId: 'ws_acme', projectId: 'WEB' });
    } catch (e) {
      body = { error: String(e) };
    }
    await ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body }).catch(() => {});
  });
})();
)JS";

// Rows an earlier run tracked, in two sessions: one upload request each.
db::ActivityEntry tracked_row(const std::string& session, int n)
{
    // The id's last group is the session's last character, ten zeros and n: ses_seed1 with n = 2
    // gives 100000000002. That keeps the UUID shape and sets the two sessions' rows apart. n has
    // to stay a single digit, since it also completes the minute in the timestamps, and session
    // must not be empty.
    db::ActivityEntry e;
    e.id = "4b7d2c9e-1f3a-4e5b-8c6d-" + session.substr(session.size() - 1) + "0000000000" + std::to_string(n);
    e.session_id = session;
    e.task_id = "WEB-14";
    e.app_name = "Mail";
    e.window_title = "Re: salary review (confidential)";
    e.started_at = "2026-12-15T09:0" + std::to_string(n) + ":00+00:00";
    e.ended_at = "2026-12-15T09:0" + std::to_string(n) + ":40+00:00";
    // Matches the times above: each row runs from second 00 to second 40 of its minute.
    e.duration = 40;
    e.metadata_json = R"({"exe_path":"mail"})";
    e.created_at = e.started_at;
    return e;
}

std::string entries(const std::string& session)
{
    return "/api/workspaces/ws_acme/time/sessions/" + session + "/entries";
}

TEST(RedirectedUpload, SendsNothingToTheOtherHostAndKeepsTheRowsUntilTheServiceTakesThem)
{
    auto started = FakeService::start();
    ASSERT_TRUE(started) << started.error();
    auto fake = std::move(*started);
    auto other_started = FakeService::start();
    ASSERT_TRUE(other_started) << other_started.error();
    auto other = std::move(*other_started);
    auto token = fake->issue_token();
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(tallomer::testing::store_token(*token)) << "secret-tool could not store the token";

    TempDir home { "tallomer-e2e-redirect-" };
    const fs::path data = home.path() / "data" / "com.wrenfold.tallomer";
    // The two statuses differ in what a client that follows them sends: 307 repeats the POST with
    // its body, while 302 is commonly followed with a GET. The second host is therefore scripted
    // below for the method "*", and its whole request log is checked.
    const std::pair<std::string, int> sessions[] = { { "ses_seed1", 307 }, { "ses_seed2", 302 } };
    std::set<std::string> tracked;
    {
        // The rows are written in a scope of their own, so this connection is gone before the app
        // opens the same store.
        fs::create_directories(data);
        auto connection = db::init_db(data);
        ASSERT_TRUE(connection) << connection.error();
        for (const auto& [session, status] : sessions)
            for (int n : { 1, 2, 3 }) {
                ASSERT_TRUE(db::insert_entry(**connection, tracked_row(session, n)));
                // tracked_row gives the same id for the same arguments, so this second call names
                // the row just inserted. The set ends up with six ids, three for each session.
                tracked.insert(tracked_row(session, n).id);
            }
    }
    // Opens the store anew for each call, so it shows what the last run left there. A store that
    // cannot be opened or read gives an empty set, which fails the comparison with the six tracked
    // ids after the first run.
    auto stored = [&] {
        std::set<std::string> ids;
        auto connection = db::open(data / "hourlooms.db");
        if (connection)
            for (const auto& row : db::fetch_unsent(**connection, 1000).value_or(std::vector<db::ActivityEntry> {}))
                ids.insert(row.id);
        return ids;
    };
    for (const auto& [session, status] : sessions) {
        // The redirect changes the origin alone and keeps the path, so a client that followed it
        // would hit the answer scripted on the second host.
        ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "POST",
            .path = entries(session),
            .status = status,
            .times = std::nullopt,
            .redirect_to = other->origin() + entries(session) }));
        // The second host would confirm all three rows of a session. A followed redirect would
        // thus look like a successful upload to the app.
        ASSERT_TRUE(other->script(ScriptedAnswer { .method = "*",
            .path = entries(session),
            .status = 200,
            .body = json { { "data", { { "accepted", 3 }, { "duplicates", 0 } } } },
            .times = std::nullopt }));
    }

    const auto script = home.path() / "start-sync.js";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the app starts.
    std::ofstream(script) << START_SYNC;
    auto env = tallomer::testing::app_environment(*fake, home.path());
    env["TALLOMER_E2E_SCRIPT"] = script.string();
    {
        AppProcess app(TALLOMER_BINARY, env, home.path() / "stderr-redirected.txt");
        auto reports = fake->wait_for_requests("/api/e2e/report", 1, 60s);
        ASSERT_TRUE(reports && reports->size() == 1u);
        // A failed start_activity_sync is reported as an error without a step; value() then yields
        // an empty string and the dump shows the reason.
        ASSERT_EQ((*reports)[0]["body"].value("step", ""), "syncing") << (*reports)[0]["body"].dump();
        for (const auto& [session, status] : sessions) {
            auto answered = fake->wait_for_requests(entries(session), 1, 60s);
            // At least one request is asked for, not exactly one, as a refused upload may be tried
            // again.
            ASSERT_TRUE(answered && !answered->empty()) << "no upload was tried for " << session;
            EXPECT_EQ((*answered)[0]["status"], status);
        }
        // The app has to be gone before the checks below: a request still under way could
        // otherwise reach the second host after its log was read.
        app.signal(SIGTERM);
        ASSERT_EQ(app.wait(30s), std::optional<int>(0));
    }
    auto elsewhere = other->requests();
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->size(), 0u) << "rows went to the other host: " << elsewhere->dump();
    EXPECT_EQ(stored(), tracked) << "the redirect took rows from the store";

    // The service answers normally at the next start and gets every row once.
    ASSERT_TRUE(fake->control("DELETE", "/scripts"));
    // Without this, the wait below would be met at once by the redirected uploads of the first
    // run.
    ASSERT_TRUE(fake->control("DELETE", "/requests"));
    // Same environment and home as before, so this run opens the same store and its page starts
    // the upload loop again by itself.
    AppProcess app(TALLOMER_BINARY, env, home.path() / "stderr-normal.txt");
    std::set<std::string> uploaded;
    for (const auto& [session, status] : sessions) {
        auto answered = fake->wait_for_requests(entries(session), 1, 60s);
        ASSERT_TRUE(answered && answered->size() == 1u) << "no upload at the next start for " << session;
        EXPECT_EQ((*answered)[0]["status"], 200);
        // clientId carries the row's id, which lets the uploaded rows be compared with the tracked
        // ones.
        for (const auto& entry : (*answered)[0]["body"]["entries"])
            uploaded.insert(entry["clientId"].get<std::string>());
    }
    EXPECT_EQ(uploaded, tracked);
    // The store is read after the exit, when the app has finished with the rows the service took.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), std::optional<int>(0));
    EXPECT_TRUE(stored().empty());
    // This log was not cleared between the runs, so it covers both.
    auto later = other->requests();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->size(), 0u);
}

}
