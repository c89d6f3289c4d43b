// The upload loop at its edges: a 2xx answer to an entries upload removes rows
// only when it is the service's own receipt (a captive portal's page, a
// proxy's garbage or JSON without the receipt's fields keeps them for the next
// round), a 4xx drops rows only when it is the service's own error answer (the
// same status with a proxy's page, an empty body or other JSON keeps them),
// rows the service took but the store could not delete are not sent again, a redirect to another host sends it nothing
// and keeps the rows, and rows whose upload can never be built do not hold back the rows behind them.

#include "db/activity_store.h"
#include "fake_service.h"
#include "platform/fake/keychain.h"
#include "read_only_folder.h"
#include "sync/activity_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unistd.h>

using nlohmann::json;
using tallomer::testing::FakeService;
using tallomer::testing::ScriptedAnswer;
namespace as = activity_sync;

namespace {

// Puts rows in a real database, runs the upload against a fake HTTP service, and checks what is
// left in the table, what was logged and which requests arrived. A scripted answer stands in for
// one reply unless told otherwise, after which the service answers for itself; that is how a test
// follows a bad round with a good one. The UploadEdges tests share one service process, which
// SetUp resets, while the database folder is made anew for each test. The last test needs neither
// and feeds replies straight to the classifier.
FakeService* service()
{
    // Started on first use and kept until the program ends. A failed start is kept as null too, so
    // later tests fail in SetUp without trying again.
    static std::unique_ptr<FakeService> started = [] {
        auto s = FakeService::start();
        return s ? std::move(*s) : nullptr;
    }();
    return started.get();
}

// The path must agree with row()'s session_id and with the workspace passed to sync_once, or the
// scripted answers would not match the uploads.
const std::string ENTRIES = "/api/workspaces/ws_acme/time/sessions/ses_seed1/entries";

// A refusal as the service itself words it.
json service_error(const std::string& code)
{
    // Both fields matter: the cases below with only "message" or only "error" are not taken as the
    // service's own refusal.
    return json { { "message", "The service says no." }, { "error", code } };
}

// Takes a single digit. row(2) gets an id ending in 2 and runs from 10:02:00 to 10:02:30, which
// matches the duration of 30; a 10 would break both the id's length and the minute. No workspace
// is set in the metadata, so the one given to sync_once applies.
db::ActivityEntry row(int n)
{
    db::ActivityEntry e;
    e.id = "00000000-0000-4000-8000-00000000000" + std::to_string(n);
    e.session_id = "ses_seed1";
    e.task_id = "WEB-21";
    e.app_name = "Code";
    e.window_title = "main.rs";
    e.started_at = "2025-12-06T10:0" + std::to_string(n) + ":00+00:00";
    e.ended_at = "2025-12-06T10:0" + std::to_string(n) + ":30+00:00";
    e.duration = 30;
    e.created_at = e.started_at;
    return e;
}

class UploadEdges : public testing::Test {
protected:
    void SetUp() override
    {
        fake = service();
        ASSERT_NE(fake, nullptr) << "the fake service did not start";
        ASSERT_TRUE(fake->reset());
        auto issued = fake->issue_token();
        ASSERT_TRUE(issued.has_value());
        token = *issued;
        // The process id keeps test programs running at the same time apart. The folder is still
        // cleared first, as an earlier run with the same id may have left rows behind.
        dir = std::filesystem::temp_directory_path() / ("tallomer-reply-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        auto opened = db::init_db(dir);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        connection = std::move(*opened);
        // The sync calls get this path, not the open connection, so both sides meet only in the
        // database file.
        db_path = connection->file_name();
        env.api_base = fake->api_base();
        env.keychain = std::make_shared<platform::fake::FakeKeychain>();
        env.clock = &clock;
        // The text arrives as a string_view, so it is copied into a string that outlasts the call.
        env.log = [this](runtime::log::Level, std::string_view text) { log.emplace_back(text); };
    }
    void TearDown() override
    {
        // The database is closed before its folder is deleted.
        connection.reset();
        std::filesystem::remove_all(dir);
    }

    std::set<std::string> stored_ids()
    {
        std::set<std::string> ids;
        // Reads at most 100 rows, and a failed fetch counts as none.
        for (const auto& r : db::fetch_unsent(*connection, 100).value_or(std::vector<db::ActivityEntry> {}))
            ids.insert(r.id);
        return ids;
    }

    // Borrowed from service(), which owns it, so TearDown leaves it alone.
    FakeService* fake { nullptr };
    std::string token;
    std::filesystem::path dir;
    std::unique_ptr<db::Database> connection;
    std::string db_path;
    runtime::ManualClock clock;
    as::SyncEnv env;
    std::vector<std::string> log;
};

// A 2xx counts only with the service's receipt, and a 404, 400 or 422 only with
// its error answer; what else answers (a portal, a proxy, a misrouted balancer)
// keeps the rows, unsplit, for the next round.
TEST_F(UploadEdges, AnAnswerThatIsNotTheServicesOwnKeepsTheRows)
{
    struct Case {
        const char* what;
        int status;
        json body;
        std::optional<std::string> content_type;
    };
    // A receipt needs "data" as an object with "accepted" and "duplicates" as whole numbers of
    // zero or more; the cases with a 2xx status each break that in some way. The 4xx cases use
    // statuses that do drop rows when the service's own error body comes with them.
    const Case cases[] = {
        { "a captive portal's sign-in page", 200,
            json("<!DOCTYPE html><html><body><form>Sign in to the guest network</form></body></html>"), "text/html" },
        { "garbage", 200, json("\x01\x02 not json"), "text/plain" },
        { "an empty body", 200, json(""), std::nullopt },
        { "JSON without the receipt", 200, json { { "ok", true } }, std::nullopt },
        { "a receipt of the wrong shape", 201, json { { "data", { { "accepted", "2" }, { "duplicates", 0 } } } },
            std::nullopt },
        { "a receipt with a negative count", 200, json { { "data", { { "accepted", -1 }, { "duplicates", 0 } } } },
            std::nullopt },
        { "data that is no object", 204, json { { "data", nullptr } }, std::nullopt },
        { "a proxy's 404 page", 404,
            json("<html><head><title>404 Not Found</title></head><body><center>nginx</center></body></html>"),
            "text/html" },
        { "a misrouted balancer's empty 404", 404, json(""), std::nullopt },
        { "a gateway's JSON 404", 404, json { { "message", "Not Found" } }, std::nullopt },
        { "a portal's 400 page", 400, json("<!DOCTYPE html><html><body>Bad Request</body></html>"), "text/html" },
        { "a framework's JSON 422", 422, json { { "status", 422 }, { "error", "Unprocessable Entity" } },
            std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db::clear_entries(*connection).has_value());
        ASSERT_TRUE(db::insert_entry(*connection, row(1)).has_value());
        ASSERT_TRUE(db::insert_entry(*connection, row(2)).has_value());
        // Forgets only the recorded requests, so the count of 1 below belongs to this case alone.
        ASSERT_TRUE(fake->control("DELETE", "/requests"));
        ASSERT_TRUE(fake->script(ScriptedAnswer {
            .method = "POST", .path = ENTRIES, .status = c.status, .body = c.body, .content_type = c.content_type }));
        log.clear();

        EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 0u);
        EXPECT_EQ(stored_ids(), (std::set<std::string> { row(1).id, row(2).id }));
        ASSERT_FALSE(log.empty());
        // The space after the status closes the number, and the reason and body text that follow
        // are left open.
        EXPECT_TRUE(log.back().starts_with(
            "Activity sync: transient failure (2 entries): HTTP " + std::to_string(c.status) + " "))
            << log.back();
        auto sent = fake->requests(ENTRIES);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->size(), 1u) << "rows were sent singly after an answer that was not the service's";

        // The next round, answered by the service itself, takes them.
        EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 2u);
        EXPECT_TRUE(stored_ids().empty());
    }
    ASSERT_TRUE(fake->reset());
}

TEST_F(UploadEdges, ARowSentAloneAfterARefusalStaysWhenTheAnswerIsNotAReceipt)
{
    for (int n : { 1, 2 })
        ASSERT_TRUE(db::insert_entry(*connection, row(n)).has_value());
    // Answers are used in the order they are scripted. The 422 refuses the batch of two, which
    // makes the loop send the rows one by one.
    ASSERT_TRUE(fake->script(
        ScriptedAnswer { .method = "POST", .path = ENTRIES, .status = 422, .body = service_error("INVALID_ENTRY") }));
    // Lets the real service answer for row 1 alone, so it is taken; the portal page after it then
    // meets row 2.
    ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "POST", .path = ENTRIES, .passthrough = true }));
    ASSERT_TRUE(fake->script(
        ScriptedAnswer { .method = "POST", .path = ENTRIES, .status = 200, .body = json("<html>portal</html>") }));

    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 1u);
    EXPECT_EQ(stored_ids(), (std::set<std::string> { row(2).id }));
}

TEST_F(UploadEdges, ARowSentAloneStaysWhenItsRefusalIsNotTheServices)
{
    for (int n : { 1, 2 })
        ASSERT_TRUE(db::insert_entry(*connection, row(n)).has_value());
    ASSERT_TRUE(fake->script(
        ScriptedAnswer { .method = "POST", .path = ENTRIES, .status = 422, .body = service_error("INVALID_ENTRY") }));
    // Meets row 1 sent alone. The status would drop the row if the body were the service's, but
    // here it counts as passing trouble and ends the round, so row 2 is never sent singly.
    ASSERT_TRUE(fake->script(
        ScriptedAnswer { .method = "POST", .path = ENTRIES, .status = 404, .body = json("<html>Not Found</html>") }));

    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 0u);
    EXPECT_EQ(stored_ids(), (std::set<std::string> { row(1).id, row(2).id }));
    auto sent = fake->requests(ENTRIES);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->size(), 2u) << "the second row is not sent after a passing failure";
}

TEST_F(UploadEdges, RowsTakenButNotDeletedAreNotSentAgainAndGoOnceTheStoreTakesDeletes)
{
    for (int n : { 1, 2 })
        ASSERT_TRUE(db::insert_entry(*connection, row(n)).has_value());
    // Makes the folder read-only, so uploads work while deletes fail. Where mounting is not
    // permitted the test is skipped, not failed.
    auto spell = tallomer::testing::ReadOnlySpell::begin(dir);
    if (!spell)
        GTEST_SKIP() << "this test needs the right to mount: " << spell.error();

    // Counts rows the service took, not rows deleted, so it is 2 although both are still in the
    // table.
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 2u);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with("Activity sync: failed to delete 2 synced rows: ")) << log.back();
    // Rounds during the spell: the rows are still there but the service has them.
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 0u);
    // The store cannot be written, so the knowledge that these rows were taken has to live outside
    // it and last over several rounds.
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 0u);
    EXPECT_EQ(stored_ids().size(), 2u);

    ASSERT_TRUE(spell->writable());
    ASSERT_TRUE(db::insert_entry(*connection, row(3)).has_value());
    // Only row 3 is newly sent, hence 1 and not 3, though all three rows leave the table in this
    // round.
    EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 1u);
    EXPECT_TRUE(stored_ids().empty()) << "the rows taken before are deleted, the new one sent and deleted";

    auto sent = fake->requests(ENTRIES);
    ASSERT_TRUE(sent.has_value());
    // A list, not a set, so a row sent twice would show up twice and fail the comparison.
    std::vector<std::string> ids;
    for (const auto& request : *sent)
        for (const auto& entry : request["body"]["entries"])
            ids.push_back(entry["clientId"]);
    EXPECT_EQ(ids, (std::vector<std::string> { row(1).id, row(2).id, row(3).id })) << "each row went once";
}

TEST_F(UploadEdges, ARedirectedUploadSendsNothingElsewhereAndKeepsItsRowsForTheService)
{
    // Another host that would take anything it is sent, as a hostile one would.
    static std::unique_ptr<FakeService> elsewhere = [] {
        auto s = FakeService::start();
        return s ? std::move(*s) : nullptr;
    }();
    ASSERT_NE(elsewhere, nullptr) << "the other host did not start";
    // Any method and any number of times, because a client that follows a 303 turns the POST into
    // a GET. The body is a valid receipt for two rows, so a followed redirect would make the sync
    // return 2 and delete them.
    ASSERT_TRUE(elsewhere->script(ScriptedAnswer { .method = "*",
        .path = ENTRIES,
        .status = 200,
        .body = json { { "data", { { "accepted", 2 }, { "duplicates", 0 } } } },
        .times = std::nullopt }));
    const std::set<std::string> both { row(1).id, row(2).id };
    for (int status : { 301, 302, 303, 307, 308 }) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(db::clear_entries(*connection).has_value());
        ASSERT_TRUE(db::insert_entry(*connection, row(1)).has_value());
        ASSERT_TRUE(db::insert_entry(*connection, row(2)).has_value());
        ASSERT_TRUE(elsewhere->control("DELETE", "/requests"));
        ASSERT_TRUE(fake->control("DELETE", "/requests"));
        ASSERT_TRUE(fake->script(ScriptedAnswer {
            .method = "POST", .path = ENTRIES, .status = status, .redirect_to = elsewhere->origin() + ENTRIES }));
        log.clear();

        EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 0u);
        auto seen = elsewhere->requests();
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->size(), 0u) << "the rows went to the other host";
        EXPECT_EQ(stored_ids(), both);
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(
            log.back().starts_with("Activity sync: transient failure (2 entries): HTTP " + std::to_string(status)))
            << log.back();

        // The service answers normally at the next pass and takes them.
        EXPECT_EQ(as::sync_once(env, db_path, "ws_acme", token), 2u);
        EXPECT_TRUE(stored_ids().empty());
        auto sent = fake->requests(ENTRIES);
        ASSERT_TRUE(sent.has_value());
        // The redirected upload and the one from the next pass.
        EXPECT_EQ(sent->size(), 2u);
    }
}

TEST_F(UploadEdges, RowsWhoseUploadCannotBeBuiltAreDroppedAndHoldBackNoRowBehindThem)
{
    // A full fetch of rows an older version stored with a 20 KB workspace: no
    // address for them can be built, however often they are tried.
    const std::string huge(20'000, 'w');
    // Fills one whole fetch with bad rows, so the good row can only be reached by a later one.
    for (int n = 0; n < static_cast<int>(as::PASS_ROWS); ++n) {
        auto bad = row(1);
        // Starting from a twelve-digit number keeps the last group of the id at full length: n = 7
        // gives 100000000007.
        bad.id = "10000000-0000-4000-8000-" + std::to_string(100000000000 + n);
        // A day before row(1), and inserted first, so the bad rows come ahead by start time as
        // well as by insertion.
        bad.started_at = "2025-12-05T10:00:00+00:00";
        bad.metadata_json = json { { "workspace_id", huge } }.dump();
        ASSERT_TRUE(db::insert_entry(*connection, bad).has_value());
    }
    ASSERT_TRUE(db::insert_entry(*connection, row(1)).has_value());

    // sync_all, not sync_once: it has to go on to another fetch after one that sent nothing.
    as::sync_all(env, db_path, "ws_acme", token);

    EXPECT_TRUE(stored_ids().empty()) << "the row behind them was held back";
    // Not limited to ENTRIES, so an upload of a bad row to any other path would be counted as
    // well.
    auto sent = fake->requests();
    ASSERT_TRUE(sent.has_value());
    ASSERT_EQ(sent->size(), 1u) << "only the good row's upload goes out";
    EXPECT_EQ((*sent)[0]["path"], ENTRIES);
    EXPECT_EQ((*sent)[0]["body"]["entries"][0]["clientId"], row(1).id);
    // Searched for anywhere in the log, since more lines may follow it. The 200 is as::PASS_ROWS
    // written out, so the two change together.
    EXPECT_NE(std::find(log.begin(), log.end(),
                  "Activity sync: dropping 200 entries whose upload cannot be built: the address is longer than 8000 "
                  "bytes"),
        log.end());
}

TEST(SyncReceipt, OnlyTheServicesReceiptCountsAsTaken)
{
    auto reply = [](std::uint16_t status, std::string body) {
        net::Response r;
        r.status = status;
        r.body = std::move(body);
        return net::SendResult(r);
    };
    using Kind = as::PostOutcome::Kind;
    // Accepted 0 with 3 duplicates still counts as sent, because the service already has those
    // rows, and extra fields do no harm. A count of 1.5 or a receipt wrapped in an array does not
    // pass. With the service's error body a 404 means Gone and a 422 means Refused; without it
    // both are Transient.
    const std::tuple<std::uint16_t, std::string, Kind> cases[] = {
        { 200, R"({"data":{"accepted":2,"duplicates":0}})", Kind::Sent },
        { 201, R"({"data":{"accepted":0,"duplicates":3},"extra":true})", Kind::Sent },
        { 200, R"({"data":{"accepted":2}})", Kind::Transient },
        { 200, R"({"data":{"accepted":1.5,"duplicates":0}})", Kind::Transient },
        { 200, R"([{"data":{"accepted":2,"duplicates":0}}])", Kind::Transient },
        { 200, "<html></html>", Kind::Transient },
        { 404, "<html></html>", Kind::Transient },
        { 404, service_error("SESSION_NOT_FOUND").dump(), Kind::Gone },
        { 422, "{}", Kind::Transient },
        { 422, service_error("INVALID_ENTRY").dump(), Kind::Refused },
    };
    for (const auto& [status, body, kind] : cases)
        EXPECT_EQ(as::classify_entries_reply(reply(status, body)).kind, kind) << status << " " << body;

    // The text is a complete receipt, but body_error marks the transfer as broken, and that
    // outweighs what the body says.
    auto cut = reply(200, R"({"data":{"accepted":2,"duplicates":0}})");
    cut->body_error = "connection lost";
    EXPECT_EQ(as::classify_entries_reply(cut).kind, Kind::Transient) << "a body that did not arrive whole";
    EXPECT_EQ(as::classify_entries_reply(reply(200, "<p>portal</p>")).failure, "HTTP 200 OK: <p>portal</p>");
}

}
