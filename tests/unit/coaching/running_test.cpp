// Reading a running timer, the lookup's verdict, the takeover decision and the
// sync_running_timer reply, with the service and the tracker replaced.

#include "coaching/running.h"

#include <gtest/gtest.h>

#include <condition_variable>

using host::Json;
using namespace coaching;
using namespace timer;
using namespace coaching::running;
using namespace std::chrono_literals;

namespace {

const runtime::WallTime T0 { std::chrono::seconds { 1'765'000'000 } };

Json timer(Json fields = Json::object())
{
    Json data = { { "id", "ses_9" }, { "projectCode", "WEB" }, { "taskCode", "WEB-14" },
        { "startedAt", "2025-12-06T05:46:40Z" } };
    for (auto& [key, value] : fields.items()) {
        if (value.is_discarded())
            data.erase(key);
        else
            data[key] = value;
    }
    return Json { { "data", data } };
}

Running sample(std::string id = "ses_9")
{
    Running r;
    r.id = std::move(id);
    r.workspace_id = "ws_acme";
    r.project_code = "WEB";
    r.task_code = "WEB-14";
    r.started_at = "2025-12-06T05:46:40+02:00";
    return r;
}

TEST(Rfc3339, ParsesOffsetsAndFractionsAndRefusesOtherTexts)
{
    struct Case {
        const char* text;
        std::optional<runtime::WallTime> at;
    };
    const runtime::WallTime base = std::chrono::sys_days { 2025y / 12 / 6 } + 5h + 46min + 40s;
    const std::vector<Case> cases {
        { "2025-12-06T05:46:40Z", base },
        { "2025-12-06t05:46:40z", base },
        { "2025-12-06T07:46:40+02:00", base },
        { "2025-12-06T02:16:40-03:30", base },
        { "2025-12-06T05:46:40.250Z", base + 250ms },
        { "2025-12-06T05:46:40.123456789+00:00", base + 123456789ns },
        { "2025-12-06 05:46:40Z", base },
        { "2025-12-06T05:46:40", std::nullopt },
        { "2025-12-06T05:46Z", std::nullopt },
        { "2025-13-06T05:46:40Z", std::nullopt },
        { "2025-02-30T05:46:40Z", std::nullopt },
        { "2025-12-06T24:00:00Z", std::nullopt },
        { "2025-12-06T05:46:40.Z", std::nullopt },
        { "2025-12-06T05:46:40+0200", std::nullopt },
        { "2025-12-06T05:46:40Zjunk", std::nullopt },
        { "yesterday", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_rfc3339(c.text), c.at) << c.text;
}

TEST(WorkspaceIds, TextIdsInOrderOthersSkipped)
{
    const Json list = Json::parse(R"([{"id":"a"},{"id":7},"b",{"name":"c"},{"id":"d"},{"id":"a"},null])");
    EXPECT_EQ(workspace_ids(list), (std::vector<std::string> { "a", "d", "a" }));
    EXPECT_TRUE(workspace_ids(Json::object()).empty());
}

TEST(ReadRunning, ReadsTheTimerAgainstTheServiceClock)
{
    runtime::ManualClock clock(T0);
    const auto service = parse_rfc3339("2025-12-06T06:46:40Z");
    auto r = read_running(timer({ { "taskTitle", "Design" }, { "sectionId", "sec_1" }, { "sectionName", "Work" },
                              { "workspaceId", "ws_other" } }),
        "ws_acme", service, clock);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, "ses_9");
    EXPECT_EQ(r->workspace_id, "ws_acme") << "the workspace asked for, not the reply's";
    EXPECT_EQ(r->elapsed, 3600);
    EXPECT_EQ(r->observed_at_ms, 1'765'000'000'000);
    EXPECT_EQ(to_json(*r).dump(),
        R"({"id":"ses_9","workspaceId":"ws_acme","projectCode":"WEB","taskCode":"WEB-14","taskTitle":"Design","sectionId":"sec_1","sectionName":"Work","startedAt":"2025-12-06T05:46:40Z","elapsed":3600,"observedAtMs":1765000000000})");
}

TEST(ReadRunning, MissingOptionalFieldsAndLocalClockFallback)
{
    // T0 is 2025-12-06T05:46:40Z; the start lies 90 s before it.
    runtime::ManualClock clock(T0);
    auto r = read_running(
        timer({ { "startedAt", "2025-12-06T07:45:10+02:00" }, { "taskTitle", 5 }, { "sectionId", nullptr } }),
        "ws_acme", std::nullopt, clock);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->task_title, "");
    EXPECT_FALSE(r->section_id);
    EXPECT_EQ(r->elapsed, 90);
    EXPECT_EQ(r->started_at, "2025-12-06T07:45:10+02:00");
    const Json json = to_json(*r);
    ASSERT_TRUE(json.contains("sectionId"));
    ASSERT_TRUE(json.contains("sectionName"));
    EXPECT_TRUE(json["sectionId"].is_null());
    EXPECT_TRUE(json["sectionName"].is_null());

    auto future = read_running(timer(), "ws_acme", T0 - 1h, clock);
    ASSERT_TRUE(future);
    EXPECT_EQ(future->elapsed, 0) << "a start after the service's time";
}

TEST(ReadRunning, UnreadableTimersAreNone)
{
    runtime::ManualClock clock(T0);
    const Json gone = Json::value_t::discarded;
    const std::vector<std::pair<const char*, Json>> cases {
        { "data null", Json { { "data", nullptr } } },
        { "no data", Json::object() },
        { "startedAt not RFC 3339", timer({ { "startedAt", "06/12/2025" } }) },
        { "startedAt a number", timer({ { "startedAt", 1765000000 } }) },
        { "id a number", timer({ { "id", 9 } }) },
        { "no projectCode", timer({ { "projectCode", gone } }) },
        { "no taskCode", timer({ { "taskCode", gone } }) },
    };
    for (const auto& [name, reply] : cases)
        EXPECT_FALSE(read_running(reply, "ws_acme", T0, clock)) << name;
}

TEST(Lookup, PickRunningByListOrder)
{
    const Lookup none = std::optional<Running> {};
    const Lookup b = std::optional<Running> { sample("B") };
    const Lookup c = std::optional<Running> { sample("C") };
    auto status = [](std::uint16_t s) -> Lookup { return std::unexpected(Fail::of_status(s)); };
    const Lookup lost = std::unexpected(Fail::other("lost"));

    struct Case {
        const char* name;
        std::vector<Lookup> outcomes;
        std::optional<std::string> found; // "fail" for a failure
    };
    const std::vector<Case> cases {
        { "500, timer, 404: the timer", { status(500), b, status(404) }, "B" },
        { "403, none: nothing", { status(403), none }, std::nullopt },
        { "402 and 404 count as none", { status(402), status(404) }, std::nullopt },
        { "unreachable, none: fails", { lost, none }, "fail" },
        { "first timer wins", { none, c, b }, "C" },
        { "empty list: nothing", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        auto result = pick_running(c.outcomes);
        if (c.found == "fail") {
            EXPECT_FALSE(result) << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->has_value() ? std::optional((*result)->id) : std::nullopt, c.found) << c.name;
    }
}

TEST(Lookup, AsksEveryWorkspaceAndKeepsListOrderWhateverTheFinishingOrder)
{
    std::mutex mutex;
    std::condition_variable fast_asked;
    std::vector<std::string> asked;
    auto result = find_running_in({ "slow", "fast" }, [&](const std::string& ws) -> Lookup {
        std::unique_lock lock(mutex);
        // The first in the list finishes last: it waits for the second (bounded, should they run one by one).
        if (ws == "slow")
            fast_asked.wait_for(lock, 10s, [&] { return !asked.empty(); });
        asked.push_back(ws);
        fast_asked.notify_all();
        return std::optional<Running> { sample(ws) };
    });
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->id, "slow");
    EXPECT_EQ(asked, (std::vector<std::string> { "fast", "slow" })) << "the requests ran side by side";

    auto thrown = find_running_in({ "a" }, [](const std::string&) -> Lookup { throw std::runtime_error("lost"); });
    EXPECT_FALSE(thrown) << "a lost task counts as a failure";
}

TEST(Lookup, CurrentTimerPathEncodesTheWorkspaceAsOneSegment)
{
    EXPECT_EQ(current_timer_path("ws_acme"), "/workspaces/ws_acme/time/timer/current");
    EXPECT_EQ(current_timer_path("../x?y"), "/workspaces/..%2Fx%3Fy/time/timer/current");
}

TEST(Takeover, WhenMayATimerBeTakenOver)
{
    const ActiveSession with_id { "ws", "old", T0, T0 };
    const ActiveSession without_id { "ws", std::nullopt, T0, T0 };
    struct Case {
        const char* name;
        std::optional<ActiveSession> active;
        bool allowed;
        std::optional<std::string> previous;
        bool adopt;
    };
    const std::vector<Case> cases {
        { "nothing active, allowed", std::nullopt, true, std::nullopt, true },
        { "nothing active, not allowed", std::nullopt, false, std::nullopt, false },
        { "nothing active but caller saw one", std::nullopt, true, "old", false },
        { "session without id: never", without_id, true, std::nullopt, false },
        { "replaced session the caller saw", with_id, true, "old", true },
        { "replaced but not allowed", with_id, false, "old", false },
        { "caller saw nothing", with_id, true, std::nullopt, false },
        { "caller saw another", with_id, true, "older", false },
        { "already this timer", ActiveSession { "ws", "ses_9", T0, T0 }, true, "ses_9", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_adopt(c.active, c.allowed, "ses_9", c.previous), c.adopt) << c.name;
}

struct AdoptRecord {
    std::vector<std::string> calls;
    std::vector<Json> emitted;
};

AdoptIo fake_io(runtime::Clock& clock, SessionState& sessions, AdoptRecord& record, bool fail_starts = false)
{
    AdoptIo io;
    io.clock = &clock;
    io.begin_tracking = [&, fail_starts](const Running& r) -> std::expected<void, std::string> {
        record.calls.push_back("track " + r.id + " " + r.task_code + " " + r.workspace_id);
        if (fail_starts)
            return std::unexpected("no db");
        return {};
    };
    io.begin_activity_sync = [&, fail_starts](const Running& r) -> std::expected<void, std::string> {
        record.calls.push_back("sync " + r.workspace_id + " " + r.project_code);
        if (fail_starts)
            return std::unexpected("no db");
        return {};
    };
    io.close_nudge = [&] {
        // After the lock is released: taking it here must not block.
        (void)sessions.active.lock();
        record.calls.push_back("close");
    };
    io.emit_adopted = [&](const Json& payload) { record.emitted.push_back(payload); };
    return io;
}

class TakeoverTest : public testing::Test {
protected:
    void SetUp() override { RECORDING_ALLOWED = true; }
    void TearDown() override { RECORDING_ALLOWED = false; }
    runtime::ManualClock clock { T0 };
    SessionState sessions;
    AdoptRecord record;
};

TEST_F(TakeoverTest, RecordsTheServiceStartInUtcStartsTrackingAndAnnounces)
{
    ASSERT_TRUE(adopt(sessions, fake_io(clock, sessions, record), sample(), std::nullopt));
    const auto active = sessions.active.read().value();
    ASSERT_TRUE(active);
    EXPECT_EQ(*active,
        (ActiveSession { "ws_acme", "ses_9", std::chrono::sys_days { 2025y / 12 / 6 } + 3h + 46min + 40s, T0 }));
    EXPECT_EQ(record.calls, (std::vector<std::string> { "track ses_9 WEB-14 ws_acme", "sync ws_acme WEB", "close" }));
    EXPECT_EQ(record.emitted, (std::vector<Json> { Json("ses_9") }));
}

TEST_F(TakeoverTest, FailedStartsStillCountAsATakeover)
{
    ASSERT_TRUE(adopt(sessions, fake_io(clock, sessions, record, true), sample(), std::nullopt));
    EXPECT_TRUE(sessions.active.read().value());
    EXPECT_EQ(record.emitted.size(), 1u);
}

TEST_F(TakeoverTest, RefusedTakeoverChangesNothing)
{
    RECORDING_ALLOWED = false;
    EXPECT_FALSE(adopt(sessions, fake_io(clock, sessions, record), sample(), std::nullopt));
    EXPECT_FALSE(sessions.active.read().value());
    EXPECT_TRUE(record.calls.empty());
    EXPECT_TRUE(record.emitted.empty());
}

TEST_F(TakeoverTest, StartUnparsableTakesNow)
{
    Running r = sample();
    r.started_at = "garbage";
    ASSERT_TRUE(adopt(sessions, fake_io(clock, sessions, record), r, std::nullopt));
    EXPECT_EQ(sessions.active.read().value()->started_at, T0);
}

TEST(HeldCheckTest, OwnWorkspaceFirstThenEverywhere)
{
    using K = HeldCheck::Kind;
    using One = std::expected<std::optional<Running>, Fail>;
    const One none = std::optional<Running> {};
    const One mine = std::optional<Running> { sample("s1") };
    const One other = std::optional<Running> { sample("s2") };
    const One fail = std::unexpected(Fail::other("x"));
    struct Case {
        const char* name;
        One here;
        One everywhere;
        K kind;
        bool asked_everywhere;
    };
    const std::vector<Case> cases {
        { "held here", mine, fail, K::Held, false },
        { "replaced here", other, fail, K::Replaced, false },
        { "no answer here", fail, none, K::NoAnswer, false },
        { "none here, none anywhere", none, none, K::NowhereRunning, true },
        { "none here, lookup fails", none, fail, K::NoAnswer, true },
        { "none here, mine elsewhere", none, mine, K::Held, true },
        { "none here, another elsewhere", none, other, K::Replaced, true },
    };
    for (const auto& c : cases) {
        bool everywhere = false;
        auto held = check_held(
            "ws_acme", "s1",
            [&](const std::string& ws) {
                EXPECT_EQ(ws, "ws_acme");
                return c.here;
            },
            [&] {
                everywhere = true;
                return c.everywhere;
            });
        EXPECT_EQ(held.kind, c.kind) << c.name;
        EXPECT_EQ(everywhere, c.asked_everywhere) << c.name;
        if (c.kind == K::Replaced)
            EXPECT_EQ(held.running->id, "s2") << c.name;
    }
}

class SyncTest : public testing::Test {
protected:
    void TearDown() override { RECORDING_ALLOWED = false; }

    std::expected<Json, std::string> sync(Lookup found)
    {
        SyncIo io;
        io.held_now = [this] { return held_now(sessions); };
        io.find_running = [found] { return found; };
        io.adopt = [this](const Running& r, const std::optional<std::string>& previous) {
            adopt_calls.push_back(previous);
            AdoptIo quiet;
            quiet.clock = &clock;
            return adopt(sessions, quiet, r, previous);
        };
        return sync_running_timer(io);
    }

    runtime::ManualClock clock { T0 };
    SessionState sessions;
    std::vector<std::optional<std::string>> adopt_calls;
};

TEST_F(SyncTest, FailedLookupIsAnError)
{
    EXPECT_EQ(sync(std::unexpected(Fail::other("x"))), std::unexpected(std::string("Could not ask the server.")));
}

TEST_F(SyncTest, NothingRunningLeavesTheSessionAlone)
{
    **sessions.active.lock() = ActiveSession { "ws", "old", T0, T0 };
    auto reply = sync(std::optional<Running> {});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->dump(), R"({"running":null,"holding":false,"needsNotice":false})");
    EXPECT_TRUE(sessions.active.read().value());
}

TEST_F(SyncTest, NotAllowedNeedsNoticeAndChangesNothing)
{
    auto reply = sync(std::optional<Running> { sample() });
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["holding"], false);
    EXPECT_EQ((*reply)["needsNotice"], true);
    EXPECT_EQ((*reply)["running"]["id"], "ses_9");
    EXPECT_FALSE(sessions.active.read().value());
}

TEST_F(SyncTest, AllowedTakesOver)
{
    RECORDING_ALLOWED = true;
    auto reply = sync(std::optional<Running> { sample() });
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["holding"], true);
    EXPECT_EQ((*reply)["needsNotice"], false);
    EXPECT_EQ(adopt_calls, (std::vector<std::optional<std::string>> { std::nullopt }));
}

TEST_F(SyncTest, AlreadyHeldSkipsTheTakeover)
{
    **sessions.active.lock() = ActiveSession { "ws_acme", "ses_9", T0, T0 };
    auto reply = sync(std::optional<Running> { sample() });
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["holding"], true);
    EXPECT_TRUE(adopt_calls.empty());
}

TEST_F(SyncTest, SessionWithoutIdentifierIsNeverReplaced)
{
    for (bool allowed : { false, true }) {
        RECORDING_ALLOWED = allowed;
        **sessions.active.lock() = ActiveSession { "ws", std::nullopt, T0, T0 };
        auto reply = sync(std::optional<Running> { sample() });
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["holding"], false);
        EXPECT_EQ((*reply)["needsNotice"], !allowed);
        EXPECT_FALSE(sessions.active.read().value()->session_id);
    }
}

}
