// The real binary at the edges where the user's time was lost: an upload
// answered by a captive portal, two quit requests at once, the quit credit, a
// data folder that was read-only for a while, and a launch during the quit
// clean-up.

#include "app_process.h"
#include "coaching/running.h"
#include "db/activity_store.h"
#include "fake_service.h"
#include "page_probe.h"
#include "read_only_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::ScriptedAnswer;
using tallomer::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// The seeded rows carry session id ses_seed1, so their upload goes to this path. A test whose
// timer gets its session id from the service builds the path from that id instead.
const std::string ENTRIES = "/api/workspaces/ws_acme/time/sessions/ses_seed1/entries";
const std::string STOP = "/api/workspaces/ws_acme/time/timer/stop";
const std::string START = "/api/workspaces/ws_acme/time/timer/start";

// An unsent row of exactly 40 seconds. `n` has to be a single digit, because it is both the last
// digit of the id and the last digit of the minute: 2 gives an id ending in f02 and a span from
// 09:02:00 to 09:02:40.
db::ActivityEntry seeded_row(int n)
{
    db::ActivityEntry e;
    e.id = "6f1f0d4e-9a53-4a52-8a3e-2b1c5d7e9f0" + std::to_string(n);
    e.session_id = "ses_seed1";
    e.task_id = "WEB-14";
    e.app_name = "Editor";
    e.window_title = "notes.txt";
    e.started_at = "2026-12-15T09:0" + std::to_string(n) + ":00+00:00";
    e.ended_at = "2026-12-15T09:0" + std::to_string(n) + ":40+00:00";
    e.duration = 40;
    e.metadata_json = R"({"exe_path":"editor"})";
    e.created_at = e.started_at;
    return e;
}

// Gives each test its own service and home folder, with the token stored before any app starts.
// The app processes are locals of the test bodies, so they are gone before the folder and the
// service are torn down.
class Edges : public testing::Test {
protected:
    void SetUp() override
    {
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        auto token = fake->issue_token();
        ASSERT_TRUE(token) << token.error();
        ASSERT_TRUE(tallomer::testing::store_token(*token)) << "secret-tool could not store the token";
        // Made ahead of the app, since a test may seed the database here before the first launch.
        fs::create_directories(data());
    }

    // The app's environment with `steps` (a JSON array) as its page probe.
    std::map<std::string, std::string> env(const std::string& steps, const std::string& name = "probe.js") const
    {
        // `name` keeps the scripts of two launches in one test apart; with the default for both,
        // the second would overwrite the first's file.
        const auto script = home.path() / name;
        std::ofstream(script) << tallomer::testing::page_probe(steps);
        auto env = tallomer::testing::app_environment(*fake, home.path());
        env["TALLOMER_E2E_SCRIPT"] = script.string();
        return env;
    }

    // Tests seed the store and read the ledger here directly, so this has to be the folder the app
    // itself uses under this home.
    fs::path data() const { return home.path() / "data" / "com.wrenfold.tallomer"; }

    // The n-th report of the page (1-based), waited for.
    json report(int n) { return tallomer::testing::page_report(*fake, n); }

    // Releases the page from its step {"go": ...} of the same name by having the service answer
    // that path with 200. A failed assertion ends only this helper, not the test that called it.
    void let_go(const std::string& go)
    {
        ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "GET", .path = "/api/e2e/" + go, .status = 200 }));
    }

    // Ids of the rows not yet uploaded. A database that cannot be opened also gives an empty list,
    // so an empty result alone does not prove that the rows were sent.
    std::vector<std::string> stored_ids()
    {
        std::vector<std::string> ids;
        auto connection = db::open(data() / "hourlooms.db");
        if (!connection)
            return ids;
        for (const auto& row : db::fetch_unsent(**connection, 1000).value_or(std::vector<db::ActivityEntry> {}))
            ids.push_back(row.id);
        return ids;
    }

    std::optional<json> ledger() const
    {
        std::ifstream in(data() / "kv-daily_ledger.json");
        if (!in.good())
            return std::nullopt;
        // With exceptions turned off, malformed text gives a discarded value, which is reported
        // like a missing file.
        auto parsed = json::parse(in, nullptr, false);
        return parsed.is_discarded() ? std::nullopt : std::optional<json>(parsed);
    }

    // When the service received the only request to `path`.
    runtime::WallTime received_at(const std::string& path)
    {
        auto list = fake->requests(path);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form. On failure the caller goes on with a default time.
        EXPECT_TRUE(list && list->size() == 1u) << path;
        if (!list || list->empty())
            return {};
        return coaching::running::parse_rfc3339((*list)[0]["at"].get<std::string>()).value_or(runtime::WallTime {});
    }

    std::string stderr_of(const std::string& name) const
    {
        return tallomer::testing::run_command("cat '" + (home.path() / name).string() + "'");
    }

    std::unique_ptr<FakeService> fake;
    TempDir home { "tallomer-e2e-edges-" };
};

TEST_F(Edges, RowsAnsweredByACaptivePortalStayAndReachTheServiceAtTheNextRun)
{
    {
        // The inner scope closes this connection before the app opens the same database.
        auto connection = db::init_db(data());
        ASSERT_TRUE(connection) << connection.error();
        for (int n : { 1, 2, 3 })
            ASSERT_TRUE(db::insert_entry(**connection, seeded_row(n)));
    }
    // The status is 200 as for a real success; only the HTML body and its content type tell that
    // the service never took the rows.
    ScriptedAnswer portal { .method = "POST",
        .path = ENTRIES,
        .status = 200,
        .body = json("<!DOCTYPE html><html><body>Sign in to Station Wi-Fi</body></html>"),
        .content_type = "text/html",
        .times = std::nullopt };
    ASSERT_TRUE(fake->script(portal));
    const auto sync = R"([{"invoke":"start_activity_sync","args":{"workspaceId":"ws_acme","projectId":"WEB"}},
        {"report":"syncing"}])";
    {
        AppProcess app(TALLOMER_BINARY, env(sync), home.path() / "stderr-portal.txt");
        ASSERT_EQ(report(1).value("step", ""), "syncing");
        auto answered = fake->wait_for_requests(ENTRIES, 1, 60s);
        ASSERT_TRUE(answered && answered->size() == 1u) << "no upload was tried";
        // Shows that the upload did meet the portal's page and not an error status, which would be
        // a different case.
        EXPECT_EQ((*answered)[0]["status"], 200);
        app.signal(SIGTERM);
        ASSERT_EQ(app.wait(30s), std::optional<int>(0));
    }
    // Read after the app has exited, so no later upload or delete can change the count.
    EXPECT_EQ(stored_ids().size(), 3u) << "the portal's page took nothing";

    // The network is the service again at the next start.
    ASSERT_TRUE(fake->control("DELETE", "/scripts"));
    // Forgets the first run's upload; otherwise the wait below would be satisfied at once by that
    // old request.
    ASSERT_TRUE(fake->control("DELETE", "/requests"));
    AppProcess app(TALLOMER_BINARY, env(sync), home.path() / "stderr-online.txt");
    auto answered = fake->wait_for_requests(ENTRIES, 1, 60s);
    ASSERT_TRUE(answered && answered->size() == 1u) << "no upload at the next start";
    std::vector<std::string> sent;
    for (const auto& entry : (*answered)[0]["body"]["entries"])
        sent.push_back(entry["clientId"]);
    // Compares whole lists, so a missing row, a duplicate or a changed order fails.
    EXPECT_EQ(sent, (std::vector<std::string> { seeded_row(1).id, seeded_row(2).id, seeded_row(3).id }));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), std::optional<int>(0));
}

TEST_F(Edges, TwoQuitRequestsAtOnceStillStopTheTimerAndCreditTheLedger)
{
    // The pause of 1500 ms makes the session longer than one second, so that a credit in whole
    // seconds is at least 1.
    AppProcess app(TALLOMER_BINARY, env(R"([{"timer":true},{"pause":1500},{"report":"quitting"},{"quitTwice":true}])"),
        home.path() / "stderr.txt");
    ASSERT_EQ(report(1).value("step", ""), "quitting");
    ASSERT_EQ(app.wait(30s), std::optional<int>(0));

    auto stops = fake->requests(STOP);
    ASSERT_TRUE(stops);
    // Both quit requests together may send one stop and, further down, credit one session.
    ASSERT_EQ(stops->size(), 1u);
    EXPECT_EQ((*stops)[0]["body"]["reason"], "quit");
    const auto credited = ledger();
    ASSERT_TRUE(credited) << "the quit credited nothing; the app said:\n" << stderr_of("stderr.txt");
    EXPECT_EQ((*credited)["sessions"], 1) << credited->dump();
    EXPECT_GE((*credited)["totalSec"].get<long>(), 1);
}

TEST_F(Edges, TheQuitCreditIsTheSessionUpToItsStopWithoutTheHold)
{
    AppProcess app(
        TALLOMER_BINARY, env(R"([{"timer":true},{"pause":1500},{"report":"running"}])"), home.path() / "stderr.txt");
    ASSERT_EQ(report(1).value("step", ""), "running");
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(30s), std::optional<int>(0));

    // The session began after the service started the timer and ended before the
    // service heard the stop: the credit cannot be longer than that span.
    const auto span = received_at(STOP) - received_at(START);
    const auto credited = ledger();
    ASSERT_TRUE(credited) << "no credit; the app said:\n" << stderr_of("stderr.txt");
    const long seconds = (*credited)["totalSec"].get<long>();
    EXPECT_GE(seconds, 1);
    // Rounding up leaves room for a credit in whole seconds: a span of 1.6 s allows 2, while the
    // same session with the 3.5 s hold added would come to about 5 and fail.
    EXPECT_LE(seconds, std::chrono::ceil<std::chrono::seconds>(span).count())
        << "the 3.5 s hold was counted as the user's time; the ledger: " << credited->dump();
}

TEST_F(Edges, TrackingStartedWhileTheDataFolderIsReadOnlySavesOnceItIsWritableAgain)
{
    // Tracking follows the window that a window manager makes active, so one has to run. Declared
    // before the app, it also outlives it.
    AppProcess window_manager("/usr/bin/openbox", {}, home.path() / "stderr-openbox.txt");
    AppProcess app(TALLOMER_BINARY,
        env(R"([{"report":"loaded"},{"go":"readonly"},{"timer":true},{"track":true},{"report":"tracking"},
            {"go":"writable"},{"pause":1500},{"invoke":"stop_tracking"},
            {"invoke":"start_activity_sync","args":{"workspaceId":"ws_acme","projectId":"WEB"}},{"report":"stopped"}])"),
        home.path() / "stderr.txt");
    ASSERT_EQ(report(1).value("step", ""), "loaded");
    // Begun only after the page has loaded, while the page waits at its "readonly" step. The timer
    // and the tracking therefore start inside the spell, but the app's own start does not.
    auto spell = tallomer::testing::ReadOnlySpell::begin(data());
    if (!spell) {
        // The page is still waiting to be let go, so the app is ended here before the test is
        // skipped.
        app.signal(SIGTERM);
        (void)app.wait(30s);
        GTEST_SKIP() << "this test needs the right to mount: " << spell.error();
    }
    let_go("readonly");
    const auto tracking = report(2);
    ASSERT_EQ(tracking.value("step", ""), "tracking") << tracking.dump();
    const std::string session = tracking["sessionId"];
    // The folder has to be writable before the page is let go, or the stop could try to save while
    // it is still read-only.
    ASSERT_TRUE(spell->writable());
    let_go("writable");
    ASSERT_EQ(report(3).value("step", ""), "stopped");

    // The interval tracked across the spell is saved at the stop and uploaded.
    const auto path = "/api/workspaces/ws_acme/time/sessions/" + session + "/entries";
    auto uploads = fake->wait_for_requests(path, 1, 60s);
    ASSERT_TRUE(uploads && uploads->size() == 1u) << "nothing was saved; the app said:\n" << stderr_of("stderr.txt");
    // One unbroken interval was tracked, so one entry is expected, neither split nor sent twice.
    EXPECT_EQ((*uploads)[0]["body"]["entries"].size(), 1u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), std::optional<int>(0));
}

// Overlaps two copies on one home folder: the second is launched once the first's stop request has
// reached the service, and has to wait for it instead of giving up.
TEST_F(Edges, ALaunchDuringTheQuitCleanUpStartsOnceTheQuittingCopyHasGone)
{
    AppProcess first(
        TALLOMER_BINARY, env(R"([{"timer":true},{"report":"running"}])"), home.path() / "stderr-first.txt");
    ASSERT_EQ(report(1).value("step", ""), "running");
    first.signal(SIGTERM);
    // The clean-up has begun: it holds the stop for 3.5 s from here.
    auto stops = fake->wait_for_requests(STOP, 1, 30s);
    ASSERT_TRUE(stops && stops->size() == 1u);

    AppProcess second(
        TALLOMER_BINARY, env(R"([{"report":"second"}])", "probe-second.js"), home.path() / "stderr-second.txt");
    EXPECT_EQ(first.wait(30s), std::optional<int>(0));
    // Both copies report to the same service, so the count runs on: the first copy's "running" was
    // report 1 and this is report 2.
    EXPECT_EQ(report(2).value("step", ""), "second") << "the second launch did not start; it said:\n"
                                                     << stderr_of("stderr-second.txt");
    EXPECT_TRUE(second.running());
    second.signal(SIGTERM);
    EXPECT_EQ(second.wait(30s), std::optional<int>(0));
}

}
