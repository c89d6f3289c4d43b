#pragma once
// Tracking: the commands that start and stop the tracking task and empty the
// local store, and the task itself.
//
// While a timer runs, one tracking task samples the foreground window, pausing
// 3 s between samples, cuts the time into intervals of one window each and
// writes every finished interval as an ActivityEntry. An interval ends when the
// window changes, when it has lasted 120 whole seconds (a new interval of the
// same window then begins), or when tracking stops. A browser's page address
// and title are read once, when its window becomes current. Each new window is
// announced to every window of the app with "hourloom:window".
//
// An interval the store does not take (a full disk, a read-only folder) is
// held in memory and saved, oldest first, once it takes writes again (see
// held_entries.h); the user hears once that entries cannot be saved and once
// that they are saved again, however many runs the spell lasts.
//
// The task is a thin driver (TrackingLoop) around deterministic steps
// (on_sample, take_window, start_interval, checkpoint, final_entry, hold,
// save_held) that tests call directly. It owns its state and its own database
// connection, and ends when its stop signal is set or its sender dropped. The
// only locks it takes are PendingSaves', each alone and briefly.

#include "db/activity_entry.h"
#include "host/app.h"
#include "runtime/clock.h"
#include "runtime/signal.h"
#include "tracking/browser_tracker.h"
#include "tracking/held_entries.h"
#include "tracking/tracker_state.h"
#include "tracking/window_tracker.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class DbState;
}

namespace tracking {

inline constexpr std::string_view LOG_TARGET = "tracking";
inline constexpr std::string_view WINDOW_EVENT = "hourloom:window";
inline constexpr std::chrono::seconds TICK_PAUSE { 3 };
// An interval is saved once more than this many whole seconds have passed.
inline constexpr std::int64_t CHECKPOINT_AFTER_SECONDS = 119;
inline constexpr std::chrono::milliseconds TAB_READ_LIMIT { 1500 };
inline constexpr std::chrono::seconds TAB_ACCESS_TEST_LIMIT { 120 };
inline constexpr const char* NO_TRACKING_DB_PATH = "Could not resolve database path for tracking";

using Outcome = std::expected<void, std::string>;

// --- commands ---

// Starts a tracking task for this session and task; a task already running is
// told to stop first (it writes its last entry). `workspace_id` none or empty:
// the entries carry no workspace. An identifier longer than
// runtime::MAX_IDENTIFIER_BYTES is refused before anything changes.
Outcome begin_tracking(const host::AppHandle& app, const std::string& session_id, const std::string& task_id,
    const std::optional<std::string>& workspace_id);
// The command body of start_tracking.
Outcome start_tracking(const host::AppHandle& app, const std::string& session_id, const std::string& task_id,
    const std::optional<std::string>& workspace_id);
// Marks tracking off and tells the task to stop; the sender stays stored.
// Success also when no task ever ran.
Outcome stop_tracking(TrackerState& tracker);
// Deletes every stored entry, sent or not; the running task's current interval
// is still written at its next save.
Outcome clear_local_data(const db::DbState& db);

// --- the task's pieces ---

// What a tracking run was started for.
struct TrackingRun {
    std::string session_id;
    std::string task_id;
    // Empty when none was given.
    std::string workspace_id;
};

// The window whose interval is running.
struct CurrentWindow {
    std::string app;
    std::string title;
    std::string exe_path;
    // The document found in the title: none or one.
    std::vector<std::string> documents;
    std::optional<std::string> url;
    std::optional<std::string> page_title;

    bool operator==(const CurrentWindow&) const = default;
};

struct LoopState {
    CurrentWindow current;
    runtime::WallTime interval_start {};
    std::string entry_id;
    // False until the first window has been taken.
    bool has_current { false };
    // Lower-case names of the browsers whose tab-access test has started.
    std::set<std::string> tested_browsers;
};

// Two samples show the same window when their keys are equal: "{app}|{title}".
std::string window_key(std::string_view app, std::string_view title);

// One interval of one window as a row of the store.
db::ActivityEntry build_activity_entry(const std::string& entry_id, const std::string& session_id,
    const std::string& task_id, const std::string& workspace_id, const std::string& app_name,
    const std::string& window_title, const std::string& exe_path, const std::vector<std::string>& documents,
    const std::optional<std::string>& url, const std::optional<std::string>& page_title, runtime::WallTime start,
    runtime::WallTime end);

// What a foreground sample asks for.
struct SampleDecision {
    // The interval that the change of window ended, ending at `now`.
    std::optional<db::ActivityEntry> finished;
    // The sample's window becomes current.
    bool take_window { false };
    // The document in its title.
    std::optional<std::string> document;
    // It is a browser: read its front tab before taking it.
    bool read_tab { false };
    // Its browser was not seen before in this run: start the tab-access test
    // (the name is now in tested_browsers).
    bool start_access_test { false };
};

// Steps 1 of a tick with a window: compares it with the current one. Marks a
// newly seen browser as tested.
SampleDecision on_sample(
    LoopState& state, const TrackingRun& run, const window_tracker::WindowInfo& sample, runtime::WallTime now);

// Makes the sample current, with the document and the tab read for it;
// answers the payload of "hourloom:window".
host::Json take_window(LoopState& state, const window_tracker::WindowInfo& sample, std::optional<std::string> document,
    std::optional<tracking::browser_tracker::BrowserTab> tab);

// Starts a new interval of the current window at `now`.
void start_interval(LoopState& state, runtime::WallTime now, std::string entry_id);

// The entry of the current interval when it has run more than 119 whole
// seconds at `now`; the next interval then starts at `now` with `next_id`.
std::optional<db::ActivityEntry> checkpoint(
    LoopState& state, const TrackingRun& run, runtime::WallTime now, std::string next_id);

// The entry of the current interval ending at `now`, for the stop; none
// before the first window.
std::optional<db::ActivityEntry> final_entry(const LoopState& state, const TrackingRun& run, runtime::WallTime now);

// --- the task ---

// What the task reaches outside itself; each may block.
struct TrackingIo {
    // The foreground probe; may throw when it cannot finish.
    std::function<std::optional<window_tracker::WindowInfo>()> foreground;
    // Reads the front tab of a browser under TAB_READ_LIMIT.
    std::function<std::optional<tracking::browser_tracker::BrowserTab>(const std::string& app_name)> read_tab;
    // Starts the tab-access test of a browser and returns at once.
    std::function<void(const std::string& app_name)> start_access_test;
    // Sends "hourloom:window" with this payload.
    std::function<void(const host::Json& payload)> emit;
    std::function<std::string()> new_entry_id;
    // Tells the user that entries cannot be saved, with the reason; returns at once.
    std::function<void(const std::string& reason)> save_failed;
    // Tells the user that entries are saved again after a failure was told; returns at once.
    std::function<void()> saved_again;
};

class TrackingLoop {
public:
    // `pending` is what the runs of one app share about saving (TrackerState's);
    // none gives this run its own.
    TrackingLoop(runtime::Clock& clock, std::string db_path, TrackingRun run, TrackingIo io,
        std::shared_ptr<PendingSaves> pending = nullptr);

    // Samples until `stop` is set or its sender is gone, then writes the last
    // interval. An interval the store does not take is held and saved, oldest
    // first, at a later tick; what is still held at the end is left in
    // `pending` for the next run. Returns at once when the database cannot be
    // opened.
    void run(const runtime::StopSignal& stop);

private:
    runtime::Clock& m_clock;
    std::string m_db_path;
    TrackingRun m_run;
    TrackingIo m_io;
    std::shared_ptr<PendingSaves> m_pending;
};

// The task's reach into the running app: its platform's probes and scripts,
// and its windows for the event.
TrackingIo io_for(const host::AppHandle& app);

// Starts a tracking task on its own detached thread.
void spawn_tracking_task(const host::AppHandle& app, std::string db_path, TrackingRun run, runtime::StopSignal stop);

// Tasks started by spawn_tracking_task that have not ended yet.
std::size_t live_tracking_tasks();

}
