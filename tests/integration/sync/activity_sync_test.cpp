// The upload loop against the fake service over real HTTP on 127.0.0.1, with
// a real SQLite file: what leaves the store, what the service receives, and
// the start and stop commands driving a loop on a manual clock.

#include "app_harness.h"
#include "coaching/state.h"
#include "db/activity_store.h"
#include "eventually.h"
#include "fake_service.h"
#include "platform/fake/keychain.h"
#include "runtime/identifier.h"
#include "sync/activity_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::FakeService;
using tallomer::testing::ScriptedAnswer;
namespace as = activity_sync;

namespace {

using tallomer::testing::eventually;

// Checks activity uploads from the SQLite store to a fake HTTP service, at two levels. The first
// fixture calls the sync functions directly with its own database, clock and log, and compares
// what the service received with what is left in the store. The second runs the start and stop
// commands in an application harness and moves the loops by advancing a manual clock, using the
// number of waiters on that clock to know where they stand. Both share the one service process
// started here on first use; a failed start stays null for the whole run, and each fixture resets
// the service before a test.
FakeService* service()
{
    static std::unique_ptr<FakeService> started = [] {
        auto s = FakeService::start();
        return s ? std::move(*s) : nullptr;
    }();
    return started.get();
}

// A refusal as the service itself words it.
json service_error(const std::string& code)
{
    return json { { "message", "The service says no." }, { "error", code } };
}

// The parts are joined as they are, without percent-encoding, so a test with special characters
// has to pass them already encoded.
std::string entries_path(const std::string& ws, const std::string& session)
{
    return "/api/workspaces/" + ws + "/time/sessions/" + session + "/entries";
}

// Time stamp and id both derive from n, so a larger n sorts later and row(n).id can be worked out
// again in an assertion. For n = 75 the stamp is 10:01:15 and the id ends in 000000000075. From n
// = 3600 on the minutes wrap round and the time order no longer follows n.
db::ActivityEntry row(int n, std::string session = "ses_seed1", std::optional<std::string> metadata = std::nullopt)
{
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2025-12-06T10:%02d:%02d+00:00", (n / 60) % 60, n % 60);
    db::ActivityEntry e;
    e.id = "00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n);
    e.session_id = std::move(session);
    e.task_id = "WEB-21";
    e.app_name = "Code";
    e.window_title = "main.rs - tallomer";
    e.started_at = stamp;
    e.ended_at = stamp;
    e.duration = 5;
    e.metadata_json = std::move(metadata);
    e.created_at = stamp;
    return e;
}

// Gives each test an empty database of its own and a freshly reset service with a new token. The
// sync functions take the database path, while the fixture keeps a separate connection to add rows
// and look at what is left.
class Sync : public testing::Test {
protected:
    void SetUp() override
    {
        fake = service();
        ASSERT_NE(fake, nullptr) << "the fake service did not start";
        ASSERT_TRUE(fake->reset());
        auto issued = fake->issue_token();
        ASSERT_TRUE(issued.has_value());
        token = *issued;

        // The process id separates test processes running at the same time, the counter the tests
        // within one process.
        dir = std::filesystem::temp_directory_path()
            / ("tallomer-sync-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(dir);
        auto connection = db::init_db(dir);
        ASSERT_TRUE(connection.has_value()) << connection.error();
        // Read before the next line moves the connection out of the result.
        db_path = (*connection)->file_name();
        connection_ = std::move(*connection);

        env.api_base = fake->api_base();
        env.keychain = keychain;
        env.clock = &clock;
        // The callback writes into the fixture under log_mutex, so tests read the lines through
        // logged(), which copies them under the same lock.
        env.log = [this](runtime::log::Level, std::string_view text) {
            std::lock_guard lock(log_mutex);
            log.emplace_back(text);
        };
    }
    void TearDown() override
    {
        // The connection is closed before its files are deleted.
        connection_.reset();
        std::filesystem::remove_all(dir);
    }

    void insert(const std::vector<db::ActivityEntry>& rows)
    {
        for (const auto& r : rows)
            ASSERT_TRUE(db::insert_entry(*connection_, r).has_value());
    }
    // Reads through fetch_unsent, so it reports rows that load as entries. A failed read gives an
    // empty set but also fails the test, so it does not pass for an empty store.
    std::set<std::string> stored_ids()
    {
        auto rows = db::fetch_unsent(*connection_, 100000);
        EXPECT_TRUE(rows.has_value());
        std::set<std::string> ids;
        for (const auto& r : rows.value_or(std::vector<db::ActivityEntry> {}))
            ids.insert(r.id);
        return ids;
    }
    // Every row, also those that do not read as entries.
    std::int64_t row_count()
    {
        auto statement = connection_->prepare("SELECT count(*) FROM activity_entries");
        EXPECT_TRUE(statement && statement->step().value_or(false));
        // The fallback of -1 cannot be mistaken for an empty table.
        return statement ? statement->column_int64(0).value_or(-1) : -1;
    }
    json received(const std::string& path)
    {
        auto list = fake->requests(path);
        EXPECT_TRUE(list.has_value());
        return list.value_or(json::array());
    }
    // Looks at what the service filed under the session, unlike received(), which lists the
    // requests whether or not they were accepted. An unknown session gives an empty array.
    json uploaded_to(const std::string& session)
    {
        auto state = fake->state();
        EXPECT_TRUE(state.has_value());
        for (const auto& s : (*state)["sessions"])
            if (s["id"] == session)
                return s["entries"];
        return json::array();
    }
    std::vector<std::string> logged()
    {
        std::lock_guard lock(log_mutex);
        return log;
    }
    // Matches the complete line, so the expected text has to include any trailing space.
    bool logged_line(const std::string& line)
    {
        auto l = logged();
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    static inline std::atomic<int> counter { 0 };
    FakeService* fake { nullptr };
    std::string token;
    std::filesystem::path dir;
    std::string db_path;
    std::unique_ptr<db::Database> connection_;
    std::shared_ptr<platform::fake::FakeKeychain> keychain = std::make_shared<platform::fake::FakeKeychain>();
    runtime::ManualClock clock;
    as::SyncEnv env;
    std::mutex log_mutex;
    std::vector<std::string> log;
};

// 450 rows take three passes, of 200, 200 and 50, with one request each because all rows share a
// session and a workspace.
TEST_F(Sync, UploadsInPassesOf200AndEmptiesTheStore)
{
    std::vector<db::ActivityEntry> rows;
    for (int i = 0; i < 450; ++i)
        rows.push_back(row(i));
    insert(rows);

    as::sync_all(env, db_path, "ws_acme", token);

    const auto requests = received(entries_path("ws_acme", "ses_seed1"));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["body"]["entries"].size(), 200u);
    EXPECT_EQ(requests[1]["body"]["entries"].size(), 200u);
    EXPECT_EQ(requests[2]["body"]["entries"].size(), 50u);
    EXPECT_EQ(requests[0]["status"], 200);
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer " + token);
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
    // The manual clock is not advanced during the upload, so the time sent can be compared
    // exactly.
    EXPECT_EQ(requests[0]["body"]["sentAt"], runtime::to_rfc3339(clock.now()));
    EXPECT_EQ(requests[0]["body"]["entries"][0]["clientId"], rows[0].id) << "earliest first";
    EXPECT_TRUE(stored_ids().empty());
    EXPECT_EQ(uploaded_to("ses_seed1").size(), 450u);
    const auto lines = logged();
    // Only the two full passes can report 200 entries, hence two lines for three requests.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Activity sync: uploaded 200 entries"), 2);
}

TEST_F(Sync, AllPassesOfARoundShareOneConnection)
{
    std::vector<db::ActivityEntry> rows;
    // Rows 0 to 299 belong to the first session and 300 to 449 to the second. The pass over rows
    // 200 to 399 therefore needs two requests, which makes four in three passes.
    for (int i = 0; i < 450; ++i)
        rows.push_back(row(i, i < 300 ? "ses_seed1" : "ses_seed2"));
    insert(rows);

    as::sync_all(env, db_path, "ws_acme", token);

    auto requests = received(entries_path("ws_acme", "ses_seed1"));
    for (const auto& request : received(entries_path("ws_acme", "ses_seed2")))
        requests.push_back(request);
    ASSERT_EQ(requests.size(), 4u) << "passes of 200, 200 and 50 rows, the second split over two sessions";
    // The client's port stays the same as long as a connection is reused, so the number of
    // distinct ports is the number of connections.
    std::set<int> ports;
    for (const auto& request : requests) {
        ASSERT_TRUE(request["remotePort"].is_number_integer()) << request.dump();
        ports.insert(request["remotePort"].get<int>());
    }
    EXPECT_EQ(ports.size(), 1u) << "one connection for the round";
    EXPECT_TRUE(stored_ids().empty());

    // The next round opens its own.
    insert({ row(1000) });
    as::sync_all(env, db_path, "ws_acme", token);
    const auto later = received(entries_path("ws_acme", "ses_seed1"));
    ASSERT_FALSE(later.empty());
    // Only the latest request counts here; the list still contains those of the first round.
    EXPECT_FALSE(ports.contains(later.back()["remotePort"].get<int>()));
}

TEST_F(Sync, GroupsGoInWorkspaceOrderAndRowsWithoutOneGoUnderTheLoops)
{
    // The earliest row belongs to the workspace that sorts last, so sending in order of time would
    // fail the path check below. Row 2 names no workspace and is filed under the ws_acme passed to
    // sync_once.
    insert({ row(1, "ses_seed3", R"({"workspace_id":"ws_north"})"), row(2, "ses_seed1"),
        row(3, "ses_seed2", R"({"workspace_id":"ws_acme"})") });
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 3u);

    auto all = fake->requests();
    ASSERT_TRUE(all.has_value());
    std::vector<std::string> paths;
    for (const auto& r : *all)
        paths.push_back(r["path"]);
    EXPECT_EQ(paths,
        (std::vector<std::string> { entries_path("ws_acme", "ses_seed1"), entries_path("ws_acme", "ses_seed2"),
            entries_path("ws_north", "ses_seed3") }));
    EXPECT_TRUE(stored_ids().empty());
}

TEST_F(Sync, WhatLeavesTheStoreDependsOnTheAnswer)
{
    struct Case {
        int status;
        bool deleted;
    };
    // Only the 404 that names a missing session removes the rows. The sign-in failure, the server
    // error and the conflict all leave them for a later attempt.
    for (const auto& c : { Case { 404, true }, Case { 401, false }, Case { 503, false }, Case { 409, false } }) {
        ASSERT_TRUE(fake->reset());
        // Rows kept by one case must not reach the next.
        ASSERT_TRUE(db::clear_entries(*connection_).has_value());
        insert({ row(1), row(2) });
        ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "POST",
            .path = entries_path("ws_acme", "ses_seed1"),
            .status = c.status,
            .body = c.status == 404 ? std::optional(service_error("SESSION_NOT_FOUND")) : std::nullopt }));
        as::sync_once(env, db_path, "ws_acme", token);
        EXPECT_EQ(stored_ids().empty(), c.deleted) << c.status;
    }
    // The scripted 409 has no body, so the logged line ends right after the colon and space.
    EXPECT_TRUE(logged_line("Activity sync: transient failure (2 entries): HTTP 409 Conflict: "));
}

TEST_F(Sync, AGoneSessionDropsItsRows)
{
    insert({ row(1, "ses_nowhere"), row(2, "ses_nowhere") });
    // The result counts rows that left the store, dropped ones included, although nothing was
    // uploaded here.
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 2u);
    EXPECT_TRUE(stored_ids().empty());
    const auto l = logged();
    ASSERT_FALSE(l.empty());
    // Only the start is compared; the service's own wording of the error follows it.
    EXPECT_TRUE(l.back().starts_with("Activity sync: dropping 2 entries for a session that is not there (ses_nowhere): "
                                     "HTTP 404 Not Found: "))
        << l.back();
}

// Rows recorded without a workspace of their own go under the loop's; a loop
// started with a workspace the service does not know must not cost them.
TEST_F(Sync, AnUnknownWorkspaceTheRowsOnlyBorrowedFromTheLoopKeepsThem)
{
    // All three rows end up in the same group, two through the loop's workspace and one through
    // its own metadata. The single 404 is then applied row by row: the row that named ws_gone is
    // dropped, the other two are kept.
    insert({ row(1), row(2), row(3, "ses_seed1", R"({"workspace_id":"ws_gone"})") });

    EXPECT_EQ(as::sync_once(env, db_path, "ws_gone", token), 1u);

    const auto answered = received(entries_path("ws_gone", "ses_seed1"));
    ASSERT_EQ(answered.size(), 1u) << "one request for the group";
    ASSERT_EQ(answered[0]["status"], 404);
    EXPECT_EQ(stored_ids(), (std::set<std::string> { row(1).id, row(2).id }))
        << "the row that named the unknown workspace itself goes; the borrowed ones stay";
    // The log repeats the response body as received, so key order and spacing matter in this
    // literal.
    const std::string answer
        = R"(HTTP 404 Not Found: {"message":"That workspace does not exist.","error":"WORKSPACE_NOT_FOUND"})";
    EXPECT_TRUE(logged_line("Activity sync: dropping 1 entries for a session that is not there (ses_seed1): " + answer))
        << testing::PrintToString(logged());
    EXPECT_TRUE(logged_line("Activity sync: keeping 2 entries the loop's workspace ws_gone cannot file: " + answer))
        << testing::PrintToString(logged());

    // A loop with the right workspace takes them.
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 2u);
    EXPECT_TRUE(stored_ids().empty());
    EXPECT_EQ(uploaded_to("ses_seed1").size(), 2u);
}

TEST_F(Sync, ARefusedBatchIsSentRowByRowUntilAPassingFailure)
{
    // The three scripted answers are used up in order: 422 for the batch of three, normal handling
    // for row 1 sent alone, 503 for row 2. The 503 stops the pass, so row 2 stays and row 3 is not
    // tried. The result is 1, for row 1.
    insert({ row(1), row(2), row(3) });
    const auto path = entries_path("ws_acme", "ses_seed1");
    ASSERT_TRUE(fake->script(
        ScriptedAnswer { .method = "POST", .path = path, .status = 422, .body = service_error("INVALID_ENTRY") }));
    ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "POST", .path = path, .passthrough = true }));
    ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "POST", .path = path, .status = 503 }));

    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 1u);

    const auto requests = received(path);
    ASSERT_EQ(requests.size(), 3u) << "the third row is not sent";
    EXPECT_EQ(requests[1]["body"]["entries"].size(), 1u);
    EXPECT_EQ(requests[1]["body"]["entries"][0]["clientId"], row(1).id);
    EXPECT_EQ(requests[2]["body"]["entries"][0]["clientId"], row(2).id);
    EXPECT_EQ(stored_ids(), (std::set<std::string> { row(2).id, row(3).id }));
    EXPECT_TRUE(logged_line("Activity sync: batch refused, sending rows singly: HTTP 422 Unprocessable Entity: "
        + service_error("INVALID_ENTRY").dump()));
}

TEST_F(Sync, ARowRefusedAloneIsDropped)
{
    // The batch gets the 400 and row 1, sent alone, the 422. With the script used up, row 2
    // reaches the normal handler and is stored. The result of 2 is one dropped row plus one
    // uploaded.
    insert({ row(1), row(2) });
    const auto path = entries_path("ws_acme", "ses_seed1");
    ASSERT_TRUE(fake->script(
        ScriptedAnswer { .method = "POST", .path = path, .status = 400, .body = service_error("INVALID_REQUEST") }));
    ASSERT_TRUE(fake->script(
        ScriptedAnswer { .method = "POST", .path = path, .status = 422, .body = service_error("INVALID_ENTRY") }));
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 2u);
    EXPECT_TRUE(stored_ids().empty());
    EXPECT_TRUE(logged_line("Activity sync: dropping one entry the server will not take (" + row(1).id + ")"));
    EXPECT_EQ(uploaded_to("ses_seed1").size(), 1u);
}

TEST_F(Sync, UnsendableRowsAreDeletedEvenWhenEveryRequestFails)
{
    // A zero duration and an application name of nothing but spaces are two reasons not to send a
    // row. Both rows go without an accepted request, while row 3 meets the 500 and stays, so the
    // result is 2.
    auto zero = row(1);
    zero.duration = 0;
    auto blank = row(2);
    blank.app_name = "  ";
    insert({ zero, blank, row(3) });
    // Without a limit on its uses the answer applies to every request on this path, including any
    // retry.
    ASSERT_TRUE(fake->script(ScriptedAnswer {
        .method = "*", .path = entries_path("ws_acme", "ses_seed1"), .status = 500, .times = std::nullopt }));
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 2u);
    EXPECT_EQ(stored_ids(), (std::set<std::string> { row(3).id }));
}

// Rows without an end were written only by older versions and are never
// finished later: they are dropped with one warning instead of holding the
// places of every row behind them.
TEST_F(Sync, UnfinishedRowsAreDroppedAndTheRowsBehindThemUpload)
{
    // 200 rows are exactly one pass. Being the earliest, they would fill every pass if they were
    // merely skipped, and the nine finished rows behind them would never be reached.
    std::vector<db::ActivityEntry> rows;
    for (int i = 0; i < 200; ++i) {
        auto r = row(i);
        r.ended_at.reset();
        rows.push_back(r);
    }
    insert(rows);
    std::set<std::string> later;
    for (int i = 500; i < 509; ++i) {
        insert({ row(i) }); // later than every unfinished one
        later.insert(row(i).id);
    }

    as::sync_all(env, db_path, "ws_acme", token);

    std::set<std::string> uploaded;
    for (const auto& entry : uploaded_to("ses_seed1"))
        uploaded.insert(entry["clientId"].get<std::string>());
    EXPECT_EQ(uploaded, later);
    // Counts the table itself, so an unfinished row left behind would show even if it were not
    // returned as an unsent entry.
    EXPECT_EQ(row_count(), 0);
    const auto lines = logged();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.starts_with("Activity sync: dropping 200 entries"); }),
        1);
}

// A row that does not read as an entry (an older version's or a damaged
// file's) is dropped with one warning, and the rows behind it upload.
TEST_F(Sync, AnUnreadableRowHoldsBackNothing)
{
    // Each statement damages one column of one row; the percent sign marks where the id goes. The
    // flag value 4294967296 is 2 to the 32nd, the first number that no longer fits in 32 bits.
    const struct {
        const char* why;
        const char* damage;
    } cases[] = {
        { "duration as text", "UPDATE activity_entries SET duration = 'twelve' WHERE id = '%'" },
        { "flag beyond 32 bits", "UPDATE activity_entries SET is_idle = 4294967296 WHERE id = '%'" },
        { "no id", "UPDATE activity_entries SET id = NULL WHERE id = '%'" },
        { "id as blob", "UPDATE activity_entries SET id = x'41' WHERE id = '%'" },
        { "start as blob", "UPDATE activity_entries SET started_at = x'41' WHERE id = '%'" },
        { "invalid UTF-8 title", "UPDATE activity_entries SET window_title = CAST(x'ff' AS TEXT) WHERE id = '%'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(fake->reset());
        auto issued = fake->issue_token();
        ASSERT_TRUE(issued.has_value());
        // The reset above is followed by a fresh token, which has to replace the one from SetUp
        // before the next upload.
        token = *issued;
        ASSERT_TRUE(db::clear_entries(*connection_).has_value());
        {
            std::lock_guard lock(log_mutex);
            // The warning is counted once per case, so lines from the previous case have to go.
            log.clear();
        }
        std::set<std::string> good;
        // Row 2 will be damaged, which leaves one good row before it and four behind it.
        for (int n = 1; n <= 6; ++n) {
            insert({ row(n) });
            if (n != 2)
                good.insert(row(n).id);
        }
        std::string damage = c.damage;
        // Only the first percent sign is replaced, and find has to succeed, so every statement in
        // the table needs exactly one.
        damage.replace(damage.find('%'), 1, row(2).id);
        ASSERT_TRUE(connection_->execute_batch(damage).has_value());

        as::sync_all(env, db_path, "ws_acme", token);

        // A multiset keeps duplicates, so a good row uploaded twice fails the comparison where a
        // set would hide it.
        std::multiset<std::string> uploaded;
        for (const auto& entry : uploaded_to("ses_seed1"))
            uploaded.insert(entry["clientId"].get<std::string>());
        EXPECT_EQ(uploaded, std::multiset<std::string>(good.begin(), good.end())) << "each good row once";
        EXPECT_EQ(row_count(), 0) << "the damaged row is gone too";
        const auto lines = logged();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) {
                          return line.starts_with("Activity sync: dropping 1 entries that cannot be read: ");
                      }),
            1);
    }
}

TEST_F(Sync, IdentifiersStayOnePathSegment)
{
    // Left unencoded, the dots and slashes would lead the request to another endpoint. Encoded,
    // each identifier stays one segment: ws_acme/time becomes ws_acme%2Ftime.
    insert({ row(1, "../../../auth/sign-out", R"({"workspace_id":"ws_acme/time"})") });
    as::sync_once(env, db_path, "ws_acme", token);
    EXPECT_EQ(received(entries_path("ws_acme%2Ftime", "..%2F..%2F..%2Fauth%2Fsign-out")).size(), 1u);
    EXPECT_TRUE(received("/api/auth/sign-out").empty());
    // The service is still signed in.
    auto session = fake->request("GET", "/api/auth/get-session", std::nullopt, token);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->status, 200);
}

TEST_F(Sync, TheHeartbeatReachesTheRunningTimer)
{
    // This beat is sent as well and recorded by the service, which is why two requests are
    // expected below and the successful one is at index 1.
    EXPECT_EQ(as::heartbeat(env, "ws_acme", token).kind, as::PostOutcome::Kind::Gone) << "no timer runs yet";
    ASSERT_TRUE(fake->start_timer_elsewhere("ws_acme", "WEB", "WEB-21").has_value());
    EXPECT_EQ(as::heartbeat(env, "ws_acme", token), (as::PostOutcome { as::PostOutcome::Kind::Sent, "" }));
    const auto beats = received("/api/workspaces/ws_acme/time/timer/heartbeat");
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_EQ(beats[1]["body"], json::object());
    EXPECT_EQ(beats[1]["headers"]["authorization"], "Bearer " + token);
}

TEST_F(Sync, TheTokenIsReadEachTimeAndNeverLogged)
{
    EXPECT_EQ(as::auth_token(env), std::nullopt);
    keychain->put("Hourlooms", "Hourlooms/auth_token", "");
    EXPECT_EQ(as::auth_token(env), std::nullopt);
    keychain->put("Hourlooms", "Hourlooms/auth_token", token);
    EXPECT_EQ(as::auth_token(env), token);
    keychain->fail_reads("locked");
    // A failing read gives the same empty result as a missing token; only the log line tells them
    // apart.
    EXPECT_EQ(as::auth_token(env), std::nullopt);
    EXPECT_TRUE(logged_line("Activity sync: failed to read auth token: Keychain read failed: locked"));

    // Failures of every kind, with the token on the request.
    insert({ row(1), row(2, "ses_nowhere") });
    // The altered token still contains the real one, so the search below would find it in the log
    // too if the refused request were written out.
    as::sync_once(env, db_path, "ws_acme", "not-" + token);
    // From here on requests go to a different port than the service's, so these failures come from
    // the connection and not from an answer.
    env.api_base = "http://127.0.0.1:1/api";
    insert({ row(3) });
    as::sync_once(env, db_path, "ws_acme", token);
    as::heartbeat(env, "ws_acme", token);
    for (const auto& line : logged())
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    // Makes sure that the loop above had lines to look at.
    EXPECT_GE(logged().size(), 3u);
}

TEST_F(Sync, AStoreThatCannotBeOpenedSendsNothing)
{
    // The parent directories do not exist, so opening fails; the result is 0 and the reason is in
    // the last log line.
    EXPECT_EQ(as::sync_once(env, (dir / "missing" / "deeper" / "x.db").string(), "ws_acme", token), 0u);
    ASSERT_FALSE(logged().empty());
    EXPECT_TRUE(logged().back().starts_with("Activity sync: failed to open DB: ")) << logged().back();
}

// ---- the commands, with the loop on a manual clock -----------------------

// Loops of the running app (the presence heartbeat among them) live until the
// process exits, so the clock they wait on must too.
runtime::ManualClock& shared_clock()
{
    // Allocated and not deleted, because a plain static object would be destroyed during exit
    // while loops may still be waiting on it.
    static auto* clock = new runtime::ManualClock();
    return *clock;
}

// Drives the commands through a complete application harness. Nothing moves on the clock by
// itself, so a test waits until the loop is parked there, advances the time by the amount it needs
// and waits for the effect. All tests share one clock, which is why positions are measured against
// a count of waiters taken in SetUp.
class SyncCommands : public testing::Test {
protected:
    void SetUp() override
    {
        fake = service();
        ASSERT_NE(fake, nullptr);
        ASSERT_TRUE(fake->reset());
        auto issued = fake->issue_token();
        ASSERT_TRUE(issued.has_value());
        token = *issued;
        harness.keychain->put("Hourlooms", "Hourlooms/auth_token", token);
        // Taken before the start, because application loops from earlier tests may still be
        // waiting on the shared clock.
        const auto waiting = clock.waiters();
        harness.start();
        // The idle watchdog and the presence loop both end in a wait on the
        // clock; past that, every further waiter is an upload loop.
        EXPECT_TRUE(eventually([&] { return clock.waiters() >= waiting + 2; }));
        // The baseline for loops_waiting(): if 4 waiters are present now, one parked upload loop
        // makes 5.
        app_waiters = clock.waiters();
    }
    void TearDown() override
    {
        (void)harness.invoke("stop_activity_sync");
        // Nothing is left to do if the test stopped its loop itself. A loop told to stop while
        // parked still waits for its last upload, and with a manual clock that wait ends only when
        // the time is advanced.
        if (as::live_loops() > 0) {
            // A loop left waiting by a failed test: let its last upload go.
            clock.advance(0ms);
            if (loops_waiting(as::live_loops()))
                clock.advance(as::FINAL_UPLOAD_DELAY);
        }
        // The live loop count is shared by the whole process, so a leftover loop would upset the
        // counts in the next test.
        EXPECT_TRUE(eventually([] { return as::live_loops() == 0; }));
    }
    // Until exactly `n` upload loops wait on the clock (their 60 s or their 2 s).
    bool loops_waiting(std::size_t n)
    {
        // Equality rather than a minimum, so one loop too many fails as well as one too few.
        return eventually([&] { return clock.waiters() == app_waiters + n; });
    }
    // Stops the one loop, which must be waiting between rounds, and lets its
    // last upload go out 2 s later.
    void stop_waiting_loop()
    {
        // The loop has to be parked first: a stop during a round ends it without the 2 s wait that
        // the lines below rely on.
        ASSERT_TRUE(loops_waiting(1)) << "the loop is not waiting between rounds";
        ASSERT_TRUE(harness.invoke("stop_activity_sync"));
        // Returns once the woken wait has left the clock.
        clock.advance(0ms);
        ASSERT_TRUE(loops_waiting(1)) << "the loop does not wait 2 s for its last upload";
        clock.advance(as::FINAL_UPLOAD_DELAY);
        ASSERT_TRUE(eventually([] { return as::live_loops() == 0; }));
    }
    void insert(const std::vector<db::ActivityEntry>& rows)
    {
        // Opens the application's database file through a connection of its own for each call,
        // next to the one the application holds.
        auto connection = db::open(harness.data_dir / "hourlooms.db");
        ASSERT_TRUE(connection.has_value());
        for (const auto& r : rows)
            ASSERT_TRUE(db::insert_entry(**connection, r).has_value());
    }
    std::size_t stored()
    {
        auto connection = db::open(harness.data_dir / "hourlooms.db");
        auto rows = db::fetch_unsent(**connection, 1000);
        // The fallback of 999 differs from every count the tests expect, so a failed read is not
        // taken for an empty store.
        return rows ? rows->size() : 999;
    }
    std::size_t received_count(const std::string& path)
    {
        auto list = fake->requests(path);
        return list ? list->size() : 0;
    }
    // Waits up to 10 s of real time for the given number of requests. It returns all requests on
    // the path, so the count includes those from before the call.
    json wait_for(const std::string& path, int count)
    {
        auto list = fake->wait_for_requests(path, count, 10s);
        EXPECT_TRUE(list.has_value());
        return list.value_or(json::array());
    }

    // Has to stay above harness: members are initialised in the order they are declared, and the
    // harness options take this clock's address.
    runtime::ManualClock& clock = shared_clock();
    FakeService* fake { nullptr };
    // Calls service() directly, since fake is not set until SetUp, after the harness has been
    // constructed.
    tallomer::testing::AppHarness harness { { .setup = tallomer::testing::HarnessOptions::Setup::Product,
        .site_origin = service() ? std::optional(service()->origin()) : std::nullopt,
        .clock = &clock } };
    std::string token;
    std::size_t app_waiters { 0 };
};

TEST_F(SyncCommands, StartBeatsAndUploadsStopUploadsOnceMore)
{
    ASSERT_TRUE(fake->start_timer_elsewhere("ws_acme", "WEB", "WEB-21").has_value());
    insert({ row(1), row(2) });
    ASSERT_TRUE(harness.invoke("start_activity_sync", json { { "workspaceId", "ws_acme" }, { "projectId", "WEB" } }));

    const auto beat = "/api/workspaces/ws_acme/time/timer/heartbeat";
    const auto entries = entries_path("ws_acme", "ses_seed1");
    EXPECT_EQ(wait_for(beat, 1).size(), 1u);
    EXPECT_EQ(wait_for(entries, 1).size(), 1u);
    // The service records a request before the loop has removed its rows from the store, so this
    // has to wait rather than check once.
    EXPECT_TRUE(eventually([&] { return stored() == 0; }));
    EXPECT_EQ(as::live_loops(), 1u);

    // A row written while the loop waits goes out with the last upload, 2 s after the stop.
    insert({ row(3) });
    stop_waiting_loop();
    // The count covers the whole test: one upload from the first round and one after the stop.
    EXPECT_EQ(wait_for(entries, 2).size(), 2u);
    EXPECT_EQ(received_count(beat), 1u) << "no heartbeat with the last upload";
    EXPECT_EQ(stored(), 0u);
}

TEST_F(SyncCommands, ASecondStartStopsTheFirstLoop)
{
    const auto north = "/api/workspaces/ws_north/time/timer/heartbeat";
    ASSERT_TRUE(harness.invoke("start_activity_sync", json { { "workspaceId", "ws_acme" }, { "projectId", "WEB" } }));
    wait_for("/api/workspaces/ws_acme/time/timer/heartbeat", 1);
    // With the first loop parked, the second start catches it between rounds, so it goes on to its
    // 2 s wait and does not end straight away.
    ASSERT_TRUE(loops_waiting(1));
    ASSERT_TRUE(harness.invoke("start_activity_sync", json { { "workspaceId", "ws_north" }, { "projectId", "RES" } }));
    // The first loop's 60 s wait has left the clock; it now waits 2 s, the second loop 60 s.
    clock.advance(0ms);
    EXPECT_EQ(wait_for(north, 1).size(), 1u);
    ASSERT_TRUE(loops_waiting(2));
    EXPECT_EQ(as::live_loops(), 2u);

    // The first loop makes its last upload and ends; the second keeps beating.
    clock.advance(as::FINAL_UPLOAD_DELAY);
    EXPECT_TRUE(eventually([] { return as::live_loops() == 1; }));
    // The 2 s that released the first loop are too short for the second one's next round, so it
    // has still sent one beat.
    EXPECT_EQ(received_count(north), 1u);
    // The second loop began its 60 s wait before the 2 s advance above, so 58 s more complete it.
    // Advancing by the full 60 s would not show that the wait had started back then.
    clock.advance(as::ROUND_WAIT - as::FINAL_UPLOAD_DELAY);
    EXPECT_EQ(wait_for(north, 2).size(), 2u);
    stop_waiting_loop();
}

// A stop that comes while the loop uploads ends it after that round, without
// the extra upload; what the round did not take stays stored for the next loop.
TEST_F(SyncCommands, AStopDuringARoundEndsAfterItAndLeavesTheRestForTheNextLoop)
{
    ASSERT_TRUE(fake->start_timer_elsewhere("ws_acme", "WEB", "WEB-21").has_value());
    const auto entries = entries_path("ws_acme", "ses_seed1");
    // The service records the request but holds its answer until release_held(). That keeps the
    // loop inside its round for as long as the test needs to stop it there.
    ASSERT_TRUE(fake->script({ .method = "POST", .path = entries, .passthrough = true, .hold = true }));
    insert({ row(1), row(2) });
    ASSERT_TRUE(harness.invoke("start_activity_sync", json { { "workspaceId", "ws_acme" }, { "projectId", "WEB" } }));
    ASSERT_TRUE(eventually([&] { return received_count(entries) == 1; })) << "the upload is not held";

    // Written after the batch has been sent with rows 1 and 2, so this row is not part of the
    // round and is the one still stored at the end.
    insert({ row(3) });
    ASSERT_TRUE(harness.invoke("stop_activity_sync"));
    ASSERT_TRUE(fake->release_held());
    // The loop ends on its own, without waiting on the clock.
    EXPECT_TRUE(eventually([] { return as::live_loops() == 0; }));
    EXPECT_EQ(received_count(entries), 1u) << "no upload after a stop during a round";
    EXPECT_EQ(stored(), 1u);

    ASSERT_TRUE(harness.invoke("start_activity_sync", json { { "workspaceId", "ws_acme" }, { "projectId", "WEB" } }));
    // One request from the first loop and one from this loop, which picks up row 3.
    EXPECT_EQ(wait_for(entries, 2).size(), 2u);
    EXPECT_TRUE(eventually([&] { return stored() == 0; }));
    stop_waiting_loop();
}

// Every identifier these commands take is held to the bound the tracking
// commands keep: one byte past it is refused before anything changes (the
// running loop and the selection stay), the longest one is taken.
TEST_F(SyncCommands, IdentifiersAreTakenUpToTheBoundAndRefusedPastIt)
{
    // The refusal text below gives the bound as 256 bytes, so 256 is accepted and 257 refused.
    constexpr std::size_t BOUND = runtime::MAX_IDENTIFIER_BYTES;
    struct Case {
        const char* command;
        const char* argument;
        std::size_t bytes;
    };
    // Starts from arguments that are valid for the command and replaces only the one under test,
    // so a refusal can only be due to its length.
    const auto args_for = [](const Case& c) {
        json args = std::string(c.command) == "start_activity_sync"
            ? json { { "workspaceId", "ws_acme" }, { "projectId", "WEB" } }
            : json::object();
        args[c.argument] = std::string(c.bytes, 'i');
        return args;
    };
    auto presence = harness.app->try_state<coaching::PresenceState>();
    ASSERT_TRUE(presence);
    ASSERT_TRUE(harness.invoke("set_presence_workspace", json { { "workspaceId", "ws_acme" } }));
    // This loop and the workspace selected above are the state that each refused command has to
    // leave alone.
    ASSERT_TRUE(harness.invoke("start_activity_sync", json { { "workspaceId", "ws_acme" }, { "projectId", "WEB" } }));
    ASSERT_TRUE(loops_waiting(1));

    for (const Case& c : { Case { "start_activity_sync", "workspaceId", BOUND + 1 },
             Case { "start_activity_sync", "workspaceId", 20'000 },
             Case { "start_activity_sync", "projectId", BOUND + 1 },
             Case { "set_presence_workspace", "workspaceId", BOUND + 1 },
             Case { "set_presence_workspace", "workspaceId", 20'000 } }) {
        SCOPED_TRACE(std::string(c.command) + " " + c.argument + " of " + std::to_string(c.bytes) + " bytes");
        const auto reply = harness.invoke(c.command, args_for(c));
        ASSERT_FALSE(reply) << reply->dump();
        EXPECT_EQ(reply.error(), std::string(c.argument) + " is longer than 256 bytes");
        EXPECT_EQ(as::live_loops(), 1u);
        EXPECT_TRUE(loops_waiting(1)) << "the running loop was told to stop";
        // Read straight from the application's state, which shows that the refusal came before the
        // selection was stored.
        EXPECT_EQ(presence->selected_workspace.read().value(), std::optional<std::string>("ws_acme"));
    }
    stop_waiting_loop();

    // Each accepted start is stopped before the next. Otherwise the next start would leave two
    // loops parked, and stop_waiting_loop() expects exactly one.
    for (const Case& c :
        { Case { "start_activity_sync", "workspaceId", BOUND }, Case { "start_activity_sync", "projectId", BOUND } }) {
        SCOPED_TRACE(std::string(c.argument) + " at the bound");
        ASSERT_TRUE(harness.invoke(c.command, args_for(c)));
        stop_waiting_loop();
    }
    const std::string longest(BOUND, 'i');
    ASSERT_TRUE(harness.invoke("set_presence_workspace", json { { "workspaceId", longest } }));
    EXPECT_EQ(presence->selected_workspace.read().value(), std::optional<std::string>(longest));
}

TEST_F(SyncCommands, ArgumentsAreRequiredAndStopWithoutALoopSucceeds)
{
    // A null result is the success value; stopping with no loop running is not an error.
    EXPECT_EQ(harness.invoke("stop_activity_sync").value(), nullptr);
    const auto missing = harness.invoke("start_activity_sync", json { { "workspaceId", "ws_acme" } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
        "invalid args `projectId` for command `start_activity_sync`: command start_activity_sync missing required key "
        "projectId");
    // The missing argument is refused before a loop is created.
    EXPECT_EQ(as::live_loops(), 0u);
}

}
