// The presence heartbeat's decisions, from tables, and its loop on a manual clock.

#include "coaching/presence.h"
#include "runtime/identifier.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

using host::Json;
using namespace coaching::presence;
using namespace std::chrono_literals;

namespace {

const runtime::WallTime T0 { std::chrono::seconds { 1'765'000'000 } };

TEST(PresenceDecisions, AttemptIsDueAtStartAfter30WholeSecondsAndWhenTheClockWentBack)
{
    struct Case {
        std::optional<runtime::WallTime> last;
        runtime::WallTime now;
        bool due;
    };
    const std::vector<Case> cases {
        { std::nullopt, T0, true },
        { T0, T0, false },
        { T0, T0 + 29s, false },
        { T0, T0 + 29999ms, false },
        { T0, T0 + 30s, true },
        { T0, T0 + 34s, true },
        { T0, T0 - 1ms, true },
        { T0, T0 - 1h, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(attempt_due(c.last, c.now), c.due) << (c.now - c.last.value_or(c.now)).count();
}

TEST(PresenceDecisions, WorkspaceIsTheSessionsThenTheSelectedThenTheFallback)
{
    using Kind = SayAction::Kind;
    struct Case {
        const char* name;
        SayInputs in;
        SayAction action;
    };
    const std::vector<Case> cases {
        { "signed out", { false, "C", "B", "F", false }, { Kind::Nothing, {} } },
        { "session wins", { true, "C", "B", "F", false }, { Kind::Report, "C" } },
        { "selected next", { true, std::nullopt, "B", "F", false }, { Kind::Report, "B" } },
        { "fallback last", { true, std::nullopt, std::nullopt, "F", false }, { Kind::Report, "F" } },
        { "nothing known: fetch", { true, std::nullopt, std::nullopt, std::nullopt, false }, { Kind::FetchList, {} } },
        { "fetched, still nothing", { true, std::nullopt, std::nullopt, std::nullopt, true }, { Kind::Nothing, {} } },
        { "signed out never fetches", { false, std::nullopt, std::nullopt, std::nullopt, false },
            { Kind::Nothing, {} } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_say_action(c.in), c.action) << c.name;
}

TEST(PresenceDecisions, FirstWorkspaceIdOfTheList)
{
    struct Case {
        const char* body;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases {
        { R"({"data":[{"id":"ws_acme"},{"id":"ws_north"}]})", "ws_acme" },
        { R"({"data":[{"id":7},"x",{"name":"n"},{"id":"ws_north"}]})", "ws_north" },
        { R"({"data":[]})", std::nullopt },
        { R"({"data":{"id":"ws_acme"}})", std::nullopt },
        { R"([{"id":"ws_acme"}])", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_workspace_id(Json::parse(c.body)), c.id) << c.body;
}

TEST(PresenceDecisions, RefusalWith403Or404DropsTheFallback)
{
    struct Case {
        std::optional<std::uint16_t> status;
        bool accepted;
        bool keeps_fallback;
    };
    const std::vector<Case> cases {
        { 200, true, true },
        { 204, true, true },
        { 403, false, false },
        { 404, false, false },
        { 401, false, true },
        { 500, false, true },
        { std::nullopt, false, true },
    };
    for (const auto& c : cases) {
        std::optional<std::string> fallback = "F";
        EXPECT_EQ(after_report(c.status, fallback), c.accepted) << c.status.value_or(0);
        EXPECT_EQ(fallback.has_value(), c.keeps_fallback) << c.status.value_or(0);
    }
}

TEST(SetPresenceWorkspace, WakesOnlyWhenTheSelectionChangesToAWorkspace)
{
    coaching::PresenceState state;
    set_presence_workspace(state, std::string("A"));
    EXPECT_TRUE(state.wake.consume());
    set_presence_workspace(state, std::string("A"));
    EXPECT_FALSE(state.wake.consume()) << "the same value again";
    set_presence_workspace(state, std::string("B"));
    EXPECT_TRUE(state.wake.consume());
    set_presence_workspace(state, std::nullopt);
    EXPECT_FALSE(state.wake.consume()) << "none wakes nothing";
    EXPECT_EQ(state.selected_workspace.read().value(), std::nullopt);
    set_presence_workspace(state, std::string("B"));
    EXPECT_TRUE(state.wake.consume());
    EXPECT_EQ(state.selected_workspace.read().value(), std::optional<std::string>("B"));
}

TEST(SetPresenceWorkspace, AWorkspacePastTheBoundIsRefusedAndTheSelectionKept)
{
    coaching::PresenceState state;
    ASSERT_TRUE(set_presence_workspace(state, std::string("A")));
    ASSERT_TRUE(state.wake.consume());
    for (std::size_t bytes : { runtime::MAX_IDENTIFIER_BYTES + 1, std::size_t { 20'000 } }) {
        SCOPED_TRACE(bytes);
        const auto set = set_presence_workspace(state, std::string(bytes, 'w'));
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), "workspaceId is longer than 256 bytes");
        EXPECT_EQ(state.selected_workspace.read().value(), std::optional<std::string>("A"));
        EXPECT_FALSE(state.wake.consume());
    }
    const std::string longest(runtime::MAX_IDENTIFIER_BYTES, 'w');
    ASSERT_TRUE(set_presence_workspace(state, longest));
    EXPECT_EQ(state.selected_workspace.read().value(), std::optional<std::string>(longest));
    EXPECT_TRUE(state.wake.consume());
    EXPECT_TRUE(set_presence_workspace(state, std::nullopt)) << "none is no identifier";
}

TEST(SetPresenceWorkspace, PoisonedSelectionChangesNothing)
{
    coaching::PresenceState state;
    try {
        auto lock = state.selected_workspace.lock();
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(state.selected_workspace.poisoned());
    set_presence_workspace(state, std::string("A"));
    EXPECT_FALSE(state.wake.consume());
}

// The loop on a thread with a manual clock; the attempt is a stand-in that
// records when it ran.
class PresenceLoop : public testing::Test {
protected:
    void start(bool wait_for_first = true)
    {
        loop = std::make_unique<HeartbeatLoop>(clock, wake, [this](std::optional<std::string>& fallback) {
            std::function<void()> during;
            {
                std::lock_guard lock(mutex);
                attempts.push_back(clock.now());
                fallbacks_seen.push_back(fallback);
                if (!script.empty()) {
                    during = std::move(script.front());
                    script.erase(script.begin());
                }
            }
            if (during)
                during();
            fallback = "F";
        });
        thread = std::thread([this] { loop->run(stop.signal()); });
        if (wait_for_first)
            settle(1);
    }
    void TearDown() override
    {
        if (thread.joinable()) {
            stop.request_stop();
            thread.join();
        }
    }

    // Waits until the loop has gone to wait `n` times in all and is waiting.
    void settle(std::uint64_t n)
    {
        for (int i = 0; i < 5000; ++i) {
            if (loop->waits() == n && clock.waiters() == 1)
                return;
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "the loop did not reach wait " << n;
    }
    // Advances in the loop's own 5 s steps.
    void look(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            const auto before = loop->waits();
            clock.advance(5s);
            settle(before + 1);
        }
    }
    std::vector<runtime::WallTime> seen()
    {
        std::lock_guard lock(mutex);
        return attempts;
    }

    runtime::ManualClock clock { T0 };
    runtime::Notify wake;
    runtime::StopSender stop;
    std::unique_ptr<HeartbeatLoop> loop;
    std::thread thread;
    std::mutex mutex;
    std::vector<runtime::WallTime> attempts;
    std::vector<std::optional<std::string>> fallbacks_seen;
    std::vector<std::function<void()>> script;
};

TEST_F(PresenceLoop, ReportsAtStartThenEvery30To35Seconds)
{
    start();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0], T0);
    look(5);
    EXPECT_EQ(seen().size(), 1u) << "25 s after the first report";
    look();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1] - seen()[0], 30s);
    // The fallback found by one attempt is handed to the next.
    EXPECT_EQ(fallbacks_seen[1], std::optional<std::string>("F"));
}

TEST_F(PresenceLoop, SpacingCountsFromTheEndOfTheAttempt)
{
    // The first attempt takes 2 s; the loop then looks at 7, 12, … 32 s.
    script.push_back([this] { clock.advance(2s); });
    start();
    look(5);
    EXPECT_EQ(seen().size(), 1u) << "25 s after the attempt ended";
    look();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1] - seen()[0], 32s);
}

TEST_F(PresenceLoop, WakeWhileWaitingReportsAtOnce)
{
    start();
    look(2);
    ASSERT_EQ(seen().size(), 1u);
    wake.notify();
    settle(4);
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1], T0 + 10s) << "without waiting for the 30 s";
    look(5);
    EXPECT_EQ(seen().size(), 2u) << "the spacing counts from the woken report";
    look();
    EXPECT_EQ(seen().size(), 3u);
}

TEST_F(PresenceLoop, WakesDuringABusyAttemptAreKeptAndCountAsOne)
{
    std::promise<void> entered;
    std::promise<void> release;
    script.push_back([&] {
        entered.set_value();
        release.get_future().wait();
    });
    start(false);
    entered.get_future().wait();
    wake.notify();
    wake.notify();
    wake.notify();
    release.set_value();
    settle(2);
    ASSERT_EQ(seen().size(), 2u) << "one report for the kept wake, then a plain wait";
    EXPECT_EQ(seen()[1], T0);
}

TEST_F(PresenceLoop, ClockSetBackReportsAtTheNextLook)
{
    start();
    look();
    ASSERT_EQ(seen().size(), 1u);
    clock.set_wall(T0 - 1h);
    look();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1], T0 - 1h + 5s);
    look();
    EXPECT_EQ(seen().size(), 2u) << "and then counts 30 s from there";
}

}
