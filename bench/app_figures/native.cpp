#include "native.h"

#include "app_process.h"
#include "coaching/nudge_popup.h"
#include "common.h"
#include "db/activity_store.h"
#include "eventually.h"
#include "gtk_child_app.h"
#include "platform/linux/linux_platform.h"
#include "proc.h"
#include "runtime/clock.h"
#include "sync/activity_sync.h"
#include "tracking/window_tracker.h"

#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using tallomer::testing::AppProcess;
using tallomer::testing::eventually;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace tallomer::bench {

namespace {

constexpr int NUDGE_REPEATS = 5;

double cpu_ms_self_and_children()
{
    rusage self {}, children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

db::ActivityEntry drain_row(int n)
{
    const runtime::WallTime start
        = runtime::WallTime { std::chrono::seconds { 1'765'000'000 } } + std::chrono::seconds(n * 3);
    const auto start_text = runtime::to_rfc3339(start);
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return db::ActivityEntry {
        .id = id,
        .session_id = "ses_seed1",
        .task_id = "WEB-21",
        .app_name = "Code",
        .window_title = "activity_store.cpp — tallomer",
        .started_at = start_text,
        .ended_at = runtime::to_rfc3339(start + std::chrono::seconds(3)),
        .duration = 3,
        .metadata_json = R"({"exe_path":"/usr/bin/code","workspace_id":"ws_acme"})",
        .created_at = start_text,
    };
}

int fake_service_pid()
{
    for (const auto& [pid, stat] : process_tree(getpid()))
        if (stat.comm == "node")
            return pid;
    return 0;
}

}

int nudge_child()
{
    using namespace coaching::nudge_popup;
    // The ready limit never runs out on its manual clock: every popup is timed to its ready call.
    tallomer::testing::GtkChildApp child;
    auto& app = child.app;
    if (!child.main_window(60s))
        return 2;
    // Let the main page load first, as it has when a nudge comes.
    std::this_thread::sleep_for(5s);
    for (int i = 0; i < NUDGE_REPEATS; ++i) {
        const auto created = std::chrono::steady_clock::now();
        show(app);
        if (!eventually([] { return NUDGES.read()->phase == NudgePhase::Shown; }, 60s)) {
            std::cerr << "nudge_never_ready\n";
            return 3;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - created).count();
        std::cerr << "nudge_ready_ms " << ms << std::endl;
        const std::string label = label_for(NUDGES.read()->generation);
        close(app);
        (void)eventually([&] { return app->window(label) == nullptr; }, 10s);
        std::this_thread::sleep_for(1s);
    }
    // The last popup's timers end with its lifetime.
    child.clock.advance(LIFETIME);
    (void)eventually([] { return timers_alive() == 0; }, 10s);
    return 0;
}

std::vector<double> nudge_ready_times()
{
    TempDir home("tallomer-bench-nudge-");
    const auto log = home.path() / "child.txt";
    AppProcess child("/proc/self/exe", { { NUDGE_CHILD_ENV, "1" } }, log);
    (void)child.wait(300s);
    std::vector<double> times;
    std::istringstream lines(read_text(log));
    std::string word;
    double value = 0;
    for (std::string line; std::getline(lines, line);)
        if (std::istringstream(line) >> word >> value && word == "nudge_ready_ms")
            times.push_back(value);
    return times;
}

// CPU of one foreground probe (the work of a tracking tick), with whatever it spawns.
double tick_cpu_ms(int ticks)
{
    auto platform = platform::linux_platform();
    (void)tracking::window_tracker::get_foreground(*platform);
    const double before = cpu_ms_self_and_children();
    for (int i = 0; i < ticks; ++i)
        (void)tracking::window_tracker::get_foreground(*platform);
    return (cpu_ms_self_and_children() - before) / ticks;
}

Drain drain(FakeService& fake, int rows)
{
    Drain result;
    TempDir dir("tallomer-bench-drain-");
    auto app = db::init_db(dir.path());
    if (!app)
        harness_broken("no database: " + app.error());
    // Single-row transactions, as the tracking task writes them; a sample is enough.
    const int single = std::min(rows, 2000);
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < single; ++i)
        (void)db::insert_entry(**app, drain_row(i));
    result.insert_ms_per_row
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / single;
    (void)(*app)->execute_batch("BEGIN");
    for (int i = single; i < rows; ++i)
        (void)db::insert_entry(**app, drain_row(i));
    (void)(*app)->execute_batch("COMMIT");

    (void)fake.reset();
    auto token = fake.issue_token();
    if (!token)
        harness_broken("no token: " + token.error());
    activity_sync::SyncEnv env;
    env.api_base = fake.api_base();
    env.log = [](runtime::log::Level, std::string_view) {};
    const int service = fake_service_pid();
    const auto service_before = service ? proc_stat(service) : std::nullopt;
    started = std::chrono::steady_clock::now();
    activity_sync::sync_all(env, (*app)->file_name(), "ws_acme", *token);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (const auto service_after = service ? proc_stat(service) : std::nullopt; service_before && service_after)
        result.service_cpu_s = double(service_after->ticks - service_before->ticks) / sysconf(_SC_CLK_TCK);
    result.left = db::fetch_unsent(**app, rows + 1).value_or(std::vector<db::ActivityEntry> {}).size();
    const auto requests = fake.requests("/api/workspaces/ws_acme/time/sessions/ses_seed1/entries");
    if (requests) {
        std::set<int> ports;
        for (const auto& request : *requests)
            if (request.contains("remotePort") && request["remotePort"].is_number_integer())
                ports.insert(request["remotePort"].get<int>());
        result.requests = requests->size();
        result.connections = ports.size();
    }
    return result;
}

}
