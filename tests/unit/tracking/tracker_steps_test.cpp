// The tracking task's decisions, driven tick by tick without threads: a small
// driver below plays the loop's part (sample, save, take, checkpoint) with a
// moving time, and the tests read what was saved and announced.

#include "tracking/tracker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

using namespace std::chrono_literals;

namespace {

namespace tr = tracking;
using tracking::browser_tracker::BrowserTab;
using tracking::window_tracker::WindowInfo;

const runtime::WallTime T0 { std::chrono::seconds { 1'765'000'000 } };

class Ticks {
public:
    explicit Ticks(tr::TrackingRun run = { "sess-1", "task-1", "ws-1" })
        : m_run(std::move(run))
    {
        state.interval_start = now;
        state.entry_id = next_id();
    }

    // One tick with this sample; the tab read takes `tab_read` of time.
    void tick(const std::optional<WindowInfo>& sample, std::chrono::milliseconds tab_read = 0ms)
    {
        if (sample) {
            auto decision = tr::on_sample(state, m_run, *sample, now);
            if (decision.finished)
                saved.push_back(*decision.finished);
            if (decision.take_window) {
                if (decision.start_access_test)
                    access_tests.push_back(sample->app);
                std::optional<BrowserTab> tab;
                if (decision.read_tab) {
                    ++tab_reads;
                    now += tab_read;
                    if (auto it = pages.find(sample->app); it != pages.end())
                        tab = it->second;
                }
                events.push_back(tr::take_window(state, *sample, decision.document, tab));
                tr::start_interval(state, now, next_id());
            }
        }
        if (auto entry = tr::checkpoint(state, m_run, now, next_id()))
            saved.push_back(*entry);
    }

    // Ticks every 3 s with the same sample for `span`.
    void hold(const WindowInfo& sample, std::chrono::seconds span)
    {
        const auto until = now + span;
        for (; now < until; now += tr::TICK_PAUSE)
            tick(sample);
        now = until;
    }

    void stop()
    {
        if (auto entry = tr::final_entry(state, m_run, now))
            saved.push_back(*entry);
    }

    std::string next_id() { return "id-" + std::to_string(++m_ids); }

    tr::LoopState state;
    runtime::WallTime now { T0 };
    std::vector<db::ActivityEntry> saved;
    std::vector<host::Json> events;
    std::vector<std::string> access_tests;
    std::map<std::string, BrowserTab> pages;
    int tab_reads { 0 };

private:
    tr::TrackingRun m_run;
    int m_ids { 0 };
};

WindowInfo win(std::string app, std::string title, std::string exe = "/bin/app", std::uint32_t pid = 10)
{
    return WindowInfo { std::move(app), std::move(title), std::move(exe), pid };
}

nlohmann::json metadata(const db::ActivityEntry& entry)
{
    return nlohmann::json::parse(entry.metadata_json.value());
}

TEST(TrackerSteps, TheFirstWindowOnlyAnnouncesAndStartsAnInterval)
{
    Ticks t;
    t.tick(win("Finder", "Downloads"));
    EXPECT_TRUE(t.saved.empty());
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0].dump(), R"({"app":"Finder","title":"Downloads","url":null})");
    EXPECT_TRUE(t.state.has_current);
    EXPECT_EQ(t.state.interval_start, T0);

    Ticks never;
    never.tick(std::nullopt);
    never.now += 30s;
    never.stop();
    EXPECT_TRUE(never.saved.empty());
    EXPECT_TRUE(never.events.empty());
}

TEST(TrackerSteps, FirstWindowEqualToTheEmptyKeyIsStillTaken)
{
    Ticks t;
    t.tick(win("", ""));
    EXPECT_EQ(t.events.size(), 1u);
    EXPECT_TRUE(t.state.has_current);
}

TEST(TrackerSteps, SevenMinutesOfOneWindowGiveThreeCheckpointsAndARemainder)
{
    Ticks t;
    const auto editor = win("Code", "main.rs \u2014 app", "/usr/bin/code");
    t.hold(editor, 420s);
    t.stop();

    ASSERT_EQ(t.saved.size(), 4u);
    std::vector<std::int64_t> durations;
    for (const auto& entry : t.saved)
        durations.push_back(entry.duration);
    EXPECT_EQ(durations, (std::vector<std::int64_t> { 120, 120, 120, 60 }));
    for (std::size_t i = 1; i < t.saved.size(); ++i) {
        EXPECT_EQ(t.saved[i].started_at, t.saved[i - 1].ended_at) << "joined end to start";
        EXPECT_NE(t.saved[i].id, t.saved[i - 1].id);
        EXPECT_EQ(t.saved[i].metadata_json, t.saved[0].metadata_json);
    }
    EXPECT_EQ(metadata(t.saved[0]),
        nlohmann::json::parse(R"({"documents":["main.rs"],"exe_path":"/usr/bin/code","workspace_id":"ws-1"})"));
    EXPECT_EQ(t.events.size(), 1u);
}

TEST(TrackerSteps, ACheckpointNeedsMoreThan119WholeSeconds)
{
    Ticks t;
    t.tick(win("Finder", "x"));
    t.now = T0 + 119s + 999ms;
    t.tick(win("Finder", "x"));
    EXPECT_TRUE(t.saved.empty());
    t.now = T0 + 120s;
    t.tick(win("Finder", "x"));
    ASSERT_EQ(t.saved.size(), 1u);
    EXPECT_EQ(t.saved[0].duration, 120);
    EXPECT_EQ(t.state.interval_start, T0 + 120s);
}

TEST(TrackerSteps, ATitleChangeSavesTheOldIntervalAndAnnouncesTheNewWindow)
{
    Ticks t;
    t.tick(win("Code", "a.rs - proj"));
    t.now += 45s;
    t.tick(win("Code", "b.rs - proj"));

    ASSERT_EQ(t.saved.size(), 1u);
    EXPECT_EQ(t.saved[0].window_title, "a.rs - proj");
    EXPECT_EQ(t.saved[0].duration, 45);
    EXPECT_EQ(t.saved[0].id, "id-2");
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[1]["title"], "b.rs - proj");
    EXPECT_EQ(t.state.current.documents, std::vector<std::string> { "b.rs" });
}

TEST(TrackerSteps, NoWindowKeepsTheIntervalRunning)
{
    Ticks t;
    t.tick(win("Finder", "x"));
    t.now += 30s;
    t.tick(std::nullopt);
    t.now += 30s;
    t.tick(win("Finder", "x"));
    EXPECT_TRUE(t.saved.empty());
    t.stop();
    ASSERT_EQ(t.saved.size(), 1u);
    EXPECT_EQ(t.saved[0].duration, 60);
}

TEST(TrackerSteps, TheWindowKeyJoinsApplicationAndTitleWithABar)
{
    EXPECT_EQ(tr::window_key("a|b", "c"), tr::window_key("a", "b|c"));
    Ticks t;
    t.tick(win("a|b", "c"));
    t.now += 10s;
    t.tick(win("a", "b|c"));
    EXPECT_TRUE(t.saved.empty());
    EXPECT_EQ(t.events.size(), 1u);
}

TEST(TrackerSteps, BrowsersGetTheirPageOnceAndOneAccessTestPerName)
{
    Ticks t;
    t.pages["Google Chrome"] = BrowserTab { "https://example.org/a", "Page A" };
    t.pages["google chrome"] = BrowserTab { "https://example.org/b", "" };

    t.tick(win("Google Chrome", "Page A - Google Chrome"), 400ms);
    EXPECT_EQ(t.state.interval_start, T0 + 400ms) << "the interval starts after the tab read";
    t.now += 3s;
    t.tick(win("Google Chrome", "Page A - Google Chrome"));
    t.now += 3s;
    t.tick(win("google chrome", "Other - Google Chrome"));
    t.now += 3s;
    t.tick(win("Google Chrome", "Page A - Google Chrome"));
    t.now += 3s;
    t.tick(win("Finder", "x"));

    EXPECT_EQ(t.access_tests, std::vector<std::string> { "Google Chrome" });
    EXPECT_EQ(t.tab_reads, 3);
    ASSERT_EQ(t.events.size(), 4u);
    EXPECT_EQ(t.events[0]["url"], "https://example.org/a");
    EXPECT_EQ(t.events[3]["url"], nullptr);
    ASSERT_EQ(t.saved.size(), 3u);
    EXPECT_EQ(metadata(t.saved[0]),
        nlohmann::json::parse(
            R"({"exe_path":"/bin/app","page_title":"Page A","url":"https://example.org/a","workspace_id":"ws-1"})"));
    EXPECT_EQ(metadata(t.saved[1])["page_title"], "");
}

TEST(TrackerSteps, ABrowserWithoutAPageStillGivesEntries)
{
    Ticks t({ "s", "t", "" });
    t.tick(win("Opera", "News - Opera"));
    t.now += 20s;
    t.tick(win("Finder", "x"));
    ASSERT_EQ(t.saved.size(), 1u);
    EXPECT_EQ(metadata(t.saved[0]), nlohmann::json::parse(R"({"exe_path":"/bin/app"})"));
    EXPECT_EQ(t.access_tests, std::vector<std::string> { "Opera" });
}

TEST(TrackerSteps, AClockSetBackGivesDurationZeroAndNoCheckpoint)
{
    Ticks t;
    t.tick(win("Finder", "x"));
    t.now -= 1h;
    t.tick(win("Finder", "x"));
    EXPECT_TRUE(t.saved.empty());
    t.tick(win("Finder", "y"));
    ASSERT_EQ(t.saved.size(), 1u);
    EXPECT_EQ(t.saved[0].duration, 0);
}

struct EntryCase {
    std::string label;
    std::string workspace;
    std::vector<std::string> documents;
    std::optional<std::string> url;
    std::optional<std::string> page_title;
    std::chrono::milliseconds length;
    std::string metadata;
    std::int64_t duration;
};

class BuildEntry : public ::testing::TestWithParam<EntryCase> { };

TEST_P(BuildEntry, FillsEveryField)
{
    const auto& c = GetParam();
    const auto entry = tr::build_activity_entry("id-9", "sess", "task", c.workspace, "App", "Title", "/bin/app",
        c.documents, c.url, c.page_title, T0, T0 + c.length);
    EXPECT_EQ(entry.metadata_json, c.metadata) << c.label;
    EXPECT_EQ(entry.duration, c.duration) << c.label;
    EXPECT_EQ(entry.id, "id-9");
    EXPECT_EQ(entry.session_id, "sess");
    EXPECT_EQ(entry.task_id, "task");
    EXPECT_EQ(entry.app_name, "App");
    EXPECT_EQ(entry.window_title, "Title");
    EXPECT_EQ(entry.started_at, runtime::to_rfc3339(T0));
    EXPECT_EQ(entry.created_at, entry.started_at);
    EXPECT_EQ(entry.ended_at, runtime::to_rfc3339(T0 + c.length));
    EXPECT_TRUE(entry.is_productive);
    EXPECT_FALSE(entry.is_idle);
    EXPECT_FALSE(entry.is_synced);
}

INSTANTIATE_TEST_SUITE_P(Table, BuildEntry,
    ::testing::Values(
        EntryCase { "bare", "", {}, std::nullopt, std::nullopt, 59'999ms, R"({"exe_path":"/bin/app"})", 59 },
        EntryCase { "everything", "ws", { "a.rs" }, "https://x.example/", "", 120'000ms,
            R"({"documents":["a.rs"],"exe_path":"/bin/app","page_title":"","url":"https://x.example/","workspace_id":"ws"})",
            120 },
        EntryCase { "under a second", "", {}, std::nullopt, std::nullopt, 999ms, R"({"exe_path":"/bin/app"})", 0 },
        EntryCase { "end before start", "", {}, std::nullopt, std::nullopt, -5000ms, R"({"exe_path":"/bin/app"})", 0 }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(BuildEntry, TitlesWithIllFormedBytesStillMakeAnEntry)
{
    const auto entry = tr::build_activity_entry(
        "id", "s", "t", "", "App", "T", "/bin/\xFF", {}, std::nullopt, std::nullopt, T0, T0 + 5s);
    EXPECT_EQ(entry.metadata_json, "{\"exe_path\":\"/bin/\xEF\xBF\xBD\"}");
}

}
