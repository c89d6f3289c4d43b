// The upload loop's decisions (what a round does, how a pass splits the rows,
// how an entry and a reply read) and the loop itself on a manual clock.

#include "net/status.h"
#include "sync/activity_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;
namespace as = activity_sync;
using as::PostOutcome;

namespace {

db::ActivityEntry entry(std::string id, std::string app = "Code", std::string title = "main.rs - x")
{
    db::ActivityEntry e;
    e.id = std::move(id);
    e.session_id = "s1";
    e.task_id = "t1";
    e.app_name = std::move(app);
    e.window_title = std::move(title);
    e.started_at = "2025-12-06T10:00:00+00:00";
    e.ended_at = "2025-12-06T10:01:00+00:00";
    e.duration = 60;
    e.created_at = e.started_at;
    return e;
}

db::ActivityEntry with_meta(db::ActivityEntry e, std::optional<std::string> metadata)
{
    e.metadata_json = std::move(metadata);
    return e;
}

// ---- one round -------------------------------------------------------------

TEST(SyncPlanRound, HeartbeatEveryRoundUploadAtMostEvery300Seconds)
{
    const runtime::Instant t0 { std::chrono::hours(10) };
    struct Case {
        const char* what;
        std::optional<runtime::Instant> last_upload;
        as::Wake wake;
        runtime::Instant now;
        bool has_token;
        as::RoundPlan expected;
    };
    const Case cases[] = {
        { "no token: nothing at all", std::nullopt, as::Wake::Round, t0, false, { false, false } },
        { "first round uploads", std::nullopt, as::Wake::Round, t0, true, { true, true } },
        { "299 s after the last upload", t0, as::Wake::Round, t0 + 299s, true, { true, false } },
        { "300 s after the last upload", t0, as::Wake::Round, t0 + 300s, true, { true, true } },
        { "long after", t0, as::Wake::Round, t0 + 3600s, true, { true, true } },
        { "final upload: no heartbeat, whatever the spacing", t0, as::Wake::Stop, t0 + 1s, true, { false, true } },
        { "final upload without a token is skipped", t0, as::Wake::Stop, t0 + 1s, false, { false, false } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(as::plan_round({ c.last_upload }, c.wake, c.now, c.has_token), c.expected) << c.what;
}

// ---- one pass --------------------------------------------------------------

TEST(SyncPlanPass, GroupsByWorkspaceThenSessionAscendingAndDropsUnsendableRows)
{
    auto unfinished = entry("open");
    unfinished.ended_at.reset();
    auto zero = entry("zero");
    zero.duration = 0;
    auto blank = entry("blank", " \t\u3000");
    auto in_b = with_meta(entry("in-b"), R"({"workspace_id":"b"})");
    auto in_a = with_meta(entry("in-a"), R"({"workspace_id":"a"})");
    in_a.session_id = "s2";
    auto own = entry("own"); // no workspace of its own: the loop's
    auto own_later = with_meta(entry("own-later"), R"({"workspace_id":""})");
    auto in_a_s0 = with_meta(entry("in-a-s0"), R"({"workspace_id":"a"})");
    in_a_s0.session_id = "s0";

    const auto plan = as::plan_pass({ unfinished, in_b, zero, in_a, own, blank, own_later, in_a_s0 }, "loop-ws");

    EXPECT_EQ(plan.drop_ids, (std::vector<std::string> { "zero", "blank" }));
    EXPECT_EQ(plan.unfinished_ids, (std::vector<std::string> { "open" }));
    ASSERT_EQ(plan.groups.size(), 4u);
    auto ids = [](const as::UploadGroup& g) {
        std::vector<std::string> out;
        for (const auto& r : g.rows)
            out.push_back(r.id);
        return out;
    };
    EXPECT_EQ(plan.groups[0].workspace_id, "a");
    EXPECT_EQ(plan.groups[0].session_id, "s0");
    EXPECT_EQ(plan.groups[1].workspace_id, "a");
    EXPECT_EQ(plan.groups[1].session_id, "s2");
    EXPECT_EQ(plan.groups[2].workspace_id, "b");
    EXPECT_EQ(plan.groups[3].workspace_id, "loop-ws");
    EXPECT_EQ(ids(plan.groups[3]), (std::vector<std::string> { "own", "own-later" }));
}

TEST(SyncPlanPass, RowsWithoutAnEndAreSetApartFromTheSilentDrops)
{
    std::vector<db::ActivityEntry> rows;
    for (int i = 0; i < 3; ++i) {
        auto e = entry("open-" + std::to_string(i));
        e.ended_at.reset();
        e.duration = i; // a duration does not make a row without an end sendable
        rows.push_back(e);
    }
    rows.push_back(entry("done"));
    const auto plan = as::plan_pass(rows, "ws");
    EXPECT_EQ(plan.unfinished_ids, (std::vector<std::string> { "open-0", "open-1", "open-2" }));
    EXPECT_TRUE(plan.drop_ids.empty());
    ASSERT_EQ(plan.groups.size(), 1u);
    ASSERT_EQ(plan.groups[0].rows.size(), 1u);
    EXPECT_EQ(plan.groups[0].rows[0].id, "done");
}

TEST(SyncWorkspaceOf, OnlyANonEmptyTextCounts)
{
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        { std::nullopt, std::nullopt },
        { "not json", std::nullopt },
        { R"(["workspace_id"])", std::nullopt },
        { R"({"workspace_id":null})", std::nullopt },
        { R"({"workspace_id":7})", std::nullopt },
        { R"({"workspace_id":""})", std::nullopt },
        { R"({"workspace_id":"ws_acme"})", "ws_acme" },
    };
    for (const auto& [metadata, expected] : cases)
        EXPECT_EQ(as::workspace_of(with_meta(entry("x"), metadata)), expected) << metadata.value_or("(none)");
}

// ---- one entry -------------------------------------------------------------

TEST(SyncEntryToJson, WritesTheFormWithItsKeysInAscendingOrder)
{
    auto e = entry("e1", "Slack", "general");
    e.is_idle = true;
    auto form = as::entry_to_json(e);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->dump(),
        R"({"app":"Slack","clientId":"e1","detail":null,"endedAt":"2025-12-06T10:01:00+00:00","isIdle":true,)"
        R"("kind":"app","seconds":60,"startedAt":"2025-12-06T10:00:00+00:00","title":"general"})");
}

TEST(SyncEntryToJson, KindTitleAndDetailFollowTheApplicationAndMetadata)
{
    struct Case {
        const char* what;
        db::ActivityEntry row;
        std::string kind;
        std::string title;
        json detail;
    };
    const Case cases[] = {
        { "browser by name, page title from the tab",
            with_meta(entry("1", "Google Chrome", "Inbox - Google Chrome"),
                R"j({"page_title":"Inbox (3)","url":"https://mail.example.com/u/0"})j"),
            "browser", "Inbox (3)", "https://mail.example.com/u/0" },
        { "browser by name, page title from the window title", entry("2", "Firefox", "News - Mozilla Firefox"),
            "browser", "News", nullptr },
        { "an empty page title is still the title", with_meta(entry("3", "arc", "Thing - Arc"), R"({"page_title":""})"),
            "browser", "", nullptr },
        { "a url key makes any application a browser", with_meta(entry("4", "Safari", "Docs"), R"({"url":null})"),
            "browser", "Docs", nullptr },
        { "ftp is no page address",
            with_meta(entry("5", "Brave Browser", "f"), R"({"url":"ftp://files.example.com/a"})"), "browser", "f",
            nullptr },
        { "credentials are removed",
            with_meta(entry("6", "Vivaldi", "t"), R"({"url":"  https://user:secret@Example.COM:443/a?b=1#c "})"),
            "browser", "t", "https://example.com/a?b=1#c" },
        { "an unparsable address", with_meta(entry("7", "Arc", "t"), R"({"url":"not a url"})"), "browser", "t",
            nullptr },
        { "a document makes a file, even an empty one", with_meta(entry("8", "Code", "x"), R"({"documents":[""]})"),
            "file", "", nullptr },
        { "the first document", with_meta(entry("9", "Code", "x"), R"({"documents":["a.rs","b.rs"]})"), "file", "a.rs",
            nullptr },
        { "documents that are not texts", with_meta(entry("10", "Code", "x"), R"({"documents":[1]})"), "app", "x",
            nullptr },
        { "unparsable metadata", with_meta(entry("11", "Code", "x"), "{"), "app", "x", nullptr },
    };
    for (const auto& c : cases) {
        auto form = as::entry_to_json(c.row);
        ASSERT_TRUE(form.has_value()) << c.what;
        EXPECT_EQ((*form)["kind"], c.kind) << c.what;
        EXPECT_EQ((*form)["title"], c.title) << c.what;
        EXPECT_EQ((*form)["detail"], c.detail) << c.what;
    }
}

TEST(SyncEntryToJson, CutsByCharactersNotBytes)
{
    std::string app;
    for (int i = 0; i < 150; ++i)
        app += "\u00e9"; // two bytes each
    std::string title(400, 't');
    auto form = as::entry_to_json(entry("long", app, title));
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ((*form)["app"].get<std::string>().size(), 240u);
    EXPECT_EQ((*form)["title"].get<std::string>(), std::string(300, 't'));

    std::string long_url = "https://example.com/" + std::string(3000, 'p');
    auto browser = as::entry_to_json(with_meta(entry("u", "Arc", "t"), json { { "url", long_url } }.dump()));
    ASSERT_TRUE(browser.has_value());
    EXPECT_EQ((*browser)["detail"].get<std::string>(), long_url.substr(0, 2048));
}

TEST(SyncEntryToJson, RowsThatCannotBeSentHaveNoForm)
{
    auto zero = entry("z");
    zero.duration = 0;
    auto negative = entry("n");
    negative.duration = -5;
    auto open = entry("o");
    open.ended_at.reset();
    for (const auto& row : { zero, negative, open, entry("blank", "   "), entry("empty", "") })
        EXPECT_FALSE(as::entry_to_json(row).has_value()) << row.id;
}

// ---- replies and addresses ---------------------------------------------------

net::SendResult reply(std::uint16_t status, std::string body = "{}")
{
    net::Response r;
    r.status = status;
    r.body = std::move(body);
    return net::SendResult(r);
}

// The service's own error answer, as it words a refusal.
std::string service_error(std::string code)
{
    return json { { "message", "The service says no." }, { "error", std::move(code) } }.dump();
}

TEST(SyncClassifyReply, SortsStatusesIntoSentGoneRefusedAndTransient)
{
    const std::pair<std::uint16_t, PostOutcome::Kind> cases[] = {
        { 200, PostOutcome::Kind::Sent },
        { 201, PostOutcome::Kind::Sent },
        { 299, PostOutcome::Kind::Sent },
        { 404, PostOutcome::Kind::Gone },
        { 400, PostOutcome::Kind::Refused },
        { 422, PostOutcome::Kind::Refused },
        { 401, PostOutcome::Kind::Transient },
        { 403, PostOutcome::Kind::Transient },
        { 409, PostOutcome::Kind::Transient },
        { 500, PostOutcome::Kind::Transient },
        { 503, PostOutcome::Kind::Transient },
        { 302, PostOutcome::Kind::Transient },
    };
    for (const auto& [status, kind] : cases)
        EXPECT_EQ(as::classify_reply(reply(status, service_error("SOME_CODE"))).kind, kind) << status;

    EXPECT_EQ(as::classify_reply(reply(503, "down")).failure, "HTTP 503 Service Unavailable: down");
    EXPECT_EQ(as::classify_reply(reply(599, "x")).failure, "HTTP 599 <unknown status code>: x");
    EXPECT_EQ(as::classify_reply(reply(200, "ignored")).failure, "");
    EXPECT_EQ(as::classify_reply(net::SendResult(std::unexpected("Couldn't connect to server"))),
        (PostOutcome { PostOutcome::Kind::Transient, "Couldn't connect to server" }));
}

// A 404, 400 or 422 drops rows only when the service itself gave it; the same
// status from a proxy, a captive portal or a misrouted balancer is passing.
TEST(SyncClassifyReply, A4xxIsFinalOnlyInTheServicesOwnErrorAnswer)
{
    const std::pair<const char*, std::string> not_the_service[] = {
        { "a proxy's page", "<html><head><title>404 Not Found</title></head><body>nginx</body></html>" },
        { "a portal's page", "<!DOCTYPE html><form action=/login>Sign in to the guest network</form>" },
        { "an empty body", "" },
        { "an empty object", "{}" },
        { "a gateway's JSON", R"({"message":"Not Found"})" },
        { "a framework's JSON", R"({"timestamp":"2026-12-18T00:00:00Z","status":404,"error":"Not Found","path":"/"})" },
        { "a code that is no text", R"({"error":404,"message":"Not Found"})" },
        { "an empty code", R"({"error":"","message":"Not Found"})" },
        { "a message that is no text", R"({"error":"SESSION_NOT_FOUND","message":{"text":"gone"}})" },
        { "an array", R"([{"error":"SESSION_NOT_FOUND"}])" },
        { "a cut body", R"({"error":"SESSION_NOT_FOU)" },
    };
    for (std::uint16_t status : { 404, 400, 422 })
        for (const auto& [what, body] : not_the_service) {
            SCOPED_TRACE(std::to_string(status) + " with " + what);
            const auto outcome = as::classify_reply(reply(status, body));
            EXPECT_EQ(outcome.kind, PostOutcome::Kind::Transient);
            EXPECT_EQ(outcome.failure, "HTTP " + net::status_text(status) + ": " + body);
        }

    const std::tuple<std::uint16_t, std::string, PostOutcome::Kind, std::string> the_service[] = {
        { 404, service_error("SESSION_NOT_FOUND"), PostOutcome::Kind::Gone, "SESSION_NOT_FOUND" },
        { 404, service_error("WORKSPACE_NOT_FOUND"), PostOutcome::Kind::Gone, "WORKSPACE_NOT_FOUND" },
        { 404, R"({"error":"NOT_FOUND"})", PostOutcome::Kind::Gone, "NOT_FOUND" },
        { 400, service_error("INVALID_REQUEST"), PostOutcome::Kind::Refused, "INVALID_REQUEST" },
        { 422, R"({"message":"Entry 0: no app","error":"INVALID_ENTRY","index":0})", PostOutcome::Kind::Refused,
            "INVALID_ENTRY" },
    };
    for (const auto& [status, body, kind, code] : the_service) {
        SCOPED_TRACE(body);
        EXPECT_EQ(as::classify_reply(reply(status, body)),
            (PostOutcome { kind, "HTTP " + net::status_text(status) + ": " + body, code }));
    }

    // Whatever the body says, a reply that did not arrive whole is no answer to act on.
    auto cut = reply(404, service_error("SESSION_NOT_FOUND"));
    cut->body_error = "connection lost";
    EXPECT_EQ(as::classify_reply(cut).kind, PostOutcome::Kind::Transient);
}

TEST(SyncUrls, IdentifiersStayOnePathSegment)
{
    EXPECT_EQ(as::heartbeat_url("http://h/api", "ws_acme"), "http://h/api/workspaces/ws_acme/time/timer/heartbeat");
    EXPECT_EQ(as::entries_url("http://h/api", "ws_acme", "ses_1"),
        "http://h/api/workspaces/ws_acme/time/sessions/ses_1/entries");
    EXPECT_EQ(as::heartbeat_url("http://h/api", "../../auth/sign-out?x"),
        "http://h/api/workspaces/..%2F..%2Fauth%2Fsign-out%3Fx/time/timer/heartbeat");
    EXPECT_EQ(
        as::entries_url("http://h/api", "a b", ".."), "http://h/api/workspaces/a%20b/time/sessions/%2E%2E/entries");
}

TEST(SyncUnbuildable, OnlyAGroupWhoseOwnIdentifiersBreakTheAddressIsUnbuildable)
{
    const std::string api = "http://127.0.0.1:8080/api";
    auto group = [](std::string workspace, std::string session) {
        return as::UploadGroup { std::move(workspace), std::move(session), {} };
    };
    const std::string huge(20'000, 'w');
    struct Case {
        const char* what;
        std::string api_base;
        as::UploadGroup group;
        std::string token;
        bool unbuildable;
    };
    const Case cases[] = {
        { "ordinary identifiers", api, group("ws_acme", "ses_1"), "tok", false },
        { "a 20 KB workspace", api, group(huge, "ses_1"), "tok", true },
        { "a 20 KB session", api, group("ws_acme", huge), "tok", true },
        { "identifiers that encode past the limit", api, group(std::string(3000, '/'), "ses_1"), "tok", true },
        { "a broken service address is no fault of the rows", "not an address", group(huge, "ses_1"), "tok", false },
        { "nor is a token with a line break", api, group(huge, "ses_1"), "tok\r\nX: y", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(as::unbuildable_address(c.api_base, c.group, c.token).has_value(), c.unbuildable) << c.what;
}

// ---- the loop on a manual clock ----------------------------------------------

// Records what the loop asks for; a test decides what the token read answers.
struct RecordingWork {
    std::mutex mutex;
    std::optional<std::string> token { "tok" };
    int token_reads { 0 };
    std::vector<std::string> calls; // "heartbeat@<s>:<token>", "sync@<s>:<token>"
    std::vector<std::string> log;
    runtime::ManualClock* clock { nullptr };
    runtime::Instant origin {};
    std::function<void()> during_heartbeat;

    std::string at() const
    {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonic() - origin).count());
    }

    as::LoopWork work()
    {
        as::LoopWork w;
        w.auth_token = [this] {
            std::lock_guard lock(mutex);
            ++token_reads;
            return token;
        };
        w.heartbeat = [this](const std::string& t) {
            std::function<void()> hook;
            {
                std::lock_guard lock(mutex);
                calls.push_back("heartbeat@" + at() + ":" + t);
                hook = during_heartbeat;
            }
            if (hook)
                hook();
            return PostOutcome { PostOutcome::Kind::Gone, "HTTP 404 Not Found: none" };
        };
        w.sync_all = [this](const std::string& t) {
            std::lock_guard lock(mutex);
            calls.push_back("sync@" + at() + ":" + t);
        };
        return w;
    }
    as::Logger logger()
    {
        return [this](runtime::log::Level, std::string_view text) {
            std::lock_guard lock(mutex);
            log.emplace_back(text);
        };
    }
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::vector<std::string> logged()
    {
        std::lock_guard lock(mutex);
        return log;
    }
    int reads()
    {
        std::lock_guard lock(mutex);
        return token_reads;
    }
    bool has_logged(std::string_view text)
    {
        std::lock_guard lock(mutex);
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    void set_token(std::optional<std::string> t)
    {
        std::lock_guard lock(mutex);
        token = std::move(t);
    }
    void on_heartbeat(std::function<void()> hook)
    {
        std::lock_guard lock(mutex);
        during_heartbeat = std::move(hook);
    }
};

constexpr std::string_view STOP_HEARD = "Activity sync: stop heard while waiting; last upload in 2 s";

class UploadLoop : public testing::Test {
protected:
    void SetUp() override
    {
        work.clock = &clock;
        work.origin = clock.monotonic();
    }
    // Starts the loop and lets it finish its first round.
    void start()
    {
        thread = std::thread([this] {
            as::run_loop(clock, signal, work.work(), work.logger(), "ws_acme", "WEB");
            ended = true;
        });
        wait_until([&] { return work.reads() >= 1; });
        clock.wait_for_waiters(1);
    }
    // Moves the clock on and lets the loop run the round that brings and reach its next wait.
    void round_after(std::chrono::milliseconds d)
    {
        const int before = work.reads();
        clock.advance(d);
        wait_until([&] { return work.reads() > before; });
        clock.wait_for_waiters(1);
    }
    // Once the loop has heard the stop, it is waiting its 2 s.
    void wait_for_stop_heard()
    {
        wait_until([&] { return work.has_logged(STOP_HEARD); });
        clock.wait_for_waiters(1);
    }
    void join()
    {
        thread.join();
        joined = true;
    }
    template<typename F> static void wait_until(F done)
    {
        while (!done())
            std::this_thread::sleep_for(1ms);
    }
    void TearDown() override
    {
        if (joined)
            return;
        sender.reset();
        while (!ended) {
            clock.advance(1s);
            std::this_thread::sleep_for(1ms);
        }
        thread.join();
    }

    runtime::ManualClock clock;
    std::optional<runtime::StopSender> sender { std::in_place };
    runtime::StopSignal signal { sender->signal() };
    RecordingWork work;
    std::thread thread;
    std::atomic<bool> ended { false };
    bool joined { false };
};

TEST_F(UploadLoop, HeartbeatsEveryRoundAndUploadsEvery300Seconds)
{
    start();
    for (int round = 0; round < 10; ++round)
        round_after(60s);
    EXPECT_EQ(work.seen(),
        (std::vector<std::string> { "heartbeat@0:tok", "sync@0:tok", "heartbeat@60000:tok", "heartbeat@120000:tok",
            "heartbeat@180000:tok", "heartbeat@240000:tok", "heartbeat@300000:tok", "sync@300000:tok",
            "heartbeat@360000:tok", "heartbeat@420000:tok", "heartbeat@480000:tok", "heartbeat@540000:tok",
            "heartbeat@600000:tok", "sync@600000:tok" }));
    const auto log = work.logged();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "Activity sync: started (workspace=ws_acme, project=WEB)");
    EXPECT_EQ(log[1], "Activity sync: heartbeat failed: HTTP 404 Not Found: none");
}

TEST_F(UploadLoop, OneSecondShortOfTheRoundNothingHappens)
{
    start();
    clock.advance(59s);
    clock.wait_for_waiters(1);
    EXPECT_EQ(work.reads(), 1);
    round_after(1s);
    EXPECT_EQ(work.seen(), (std::vector<std::string> { "heartbeat@0:tok", "sync@0:tok", "heartbeat@60000:tok" }));
}

TEST_F(UploadLoop, WithoutATokenOnlyNotesItThenUploadsAtOnceWhenOneComes)
{
    work.set_token(std::nullopt);
    start();
    round_after(60s);
    EXPECT_TRUE(work.seen().empty());
    const auto log = work.logged();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Activity sync: no auth token \u2014 skipping pass"), 2);

    work.set_token("later");
    round_after(60s);
    EXPECT_EQ(work.seen(), (std::vector<std::string> { "heartbeat@120000:later", "sync@120000:later" }));
}

TEST_F(UploadLoop, AStopWhileWaitingUploadsOnceMoreTwoSecondsLaterThenEnds)
{
    start();
    clock.advance(30s);
    sender->request_stop();
    wait_for_stop_heard();
    clock.advance(1999ms);
    clock.wait_for_waiters(1);
    EXPECT_EQ(work.seen().size(), 2u) << "nothing before the 2 s are up";
    clock.advance(1ms);
    join();
    EXPECT_EQ(work.seen(), (std::vector<std::string> { "heartbeat@0:tok", "sync@0:tok", "sync@32000:tok" }));
    EXPECT_EQ(work.logged().back(), "Activity sync: stopped");
}

TEST_F(UploadLoop, ADroppedSenderStopsItTooAndWithoutATokenThereIsNoLastUpload)
{
    start();
    work.set_token(std::nullopt);
    sender.reset();
    wait_for_stop_heard();
    clock.advance(2s);
    join();
    EXPECT_EQ(work.seen(), (std::vector<std::string> { "heartbeat@0:tok", "sync@0:tok" }));
    const auto log = work.logged();
    EXPECT_EQ(log.back(), "Activity sync: stopped");
    EXPECT_EQ(std::count(log.begin(), log.end(), "Activity sync: no auth token \u2014 skipping pass"), 0)
        << "the last upload is skipped silently";
}

TEST_F(UploadLoop, AStopDuringARoundFinishesTheRoundWithoutTheLastUpload)
{
    start();
    work.on_heartbeat([this] { sender->request_stop(); });
    clock.advance(300s);
    join();
    EXPECT_EQ(work.seen(),
        (std::vector<std::string> { "heartbeat@0:tok", "sync@0:tok", "heartbeat@300000:tok", "sync@300000:tok" }));
    EXPECT_FALSE(work.has_logged(STOP_HEARD));
    EXPECT_EQ(work.logged().back(), "Activity sync: stopped");
}

}
