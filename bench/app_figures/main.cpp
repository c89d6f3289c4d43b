// Where the app stands, measured: the real binary under Xvfb with openbox
// against the fake service, beside a bare WebKitGTK window of the same size in
// the same run. Prints CPU (% of one core, every process of the app summed)
// and PSS per state, start-up, nudge readiness, the tracking tick's CPU and
// the upload drain, each with its ratio to the bare window and its target.
//
// Run through tests/with-desktop-session.sh --display. Missed targets never
// fail the run; a harness that cannot measure (no service, no app, no window)
// exits 1.
//
// Environment:
//   TALLOMER_BENCH_WINDOW_SECONDS  length of each CPU window (default 10)
//   TALLOMER_BENCH_LONG_MINUTES    minutes of tracking for the growth figure
//                                  (default 2; 30 for the all-day question)
//   TALLOMER_BENCH_DRAIN_ROWS      rows of the drain (default 40000)
//   TALLOMER_BENCH_APP             the binary to measure (default: this build's)
//   TALLOMER_BENCH_ONLY            a comma list of the parts to run: startup,
//                                  designs, states, nudge, tick, drain (default all)
//   TALLOMER_BENCH_DESIGNS         a comma list of the clock designs to measure
//                                  (ids: digital, flip, analog, aura, dial; default all)
//   TALLOMER_BENCH_SCREENSHOTS     a directory for screenshots of the states
//   TALLOMER_BENCH_SMAPS           a directory for each process's smaps per state
//                                  and the app's standard error

#include "app_process.h"
#include "common.h"
#include "eventually.h"
#include "fake_service.h"
#include "native.h"
#include "phases.h"
#include "report.h"
#include "x11.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using namespace tallomer::bench;
using tallomer::testing::AppProcess;
using tallomer::testing::eventually;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

bool wanted(const std::string& part)
{
    const char* only = std::getenv("TALLOMER_BENCH_ONLY");
    return !only || !*only || ("," + std::string(only) + ",").find("," + part + ",") != std::string::npos;
}

}

int main()
{
    if (std::getenv(NUDGE_CHILD_ENV))
        return nudge_child();
    if (!std::getenv("DISPLAY"))
        harness_broken("no DISPLAY: run through tests/with-desktop-session.sh --display");

    const auto window = std::chrono::seconds(env_number("TALLOMER_BENCH_WINDOW_SECONDS", 10));
    const long long_minutes = env_number("TALLOMER_BENCH_LONG_MINUTES", 2);
    const int drain_rows = static_cast<int>(env_number("TALLOMER_BENCH_DRAIN_ROWS", 40000));
    const char* app_override = std::getenv("TALLOMER_BENCH_APP");
    const std::string binary = app_override && *app_override ? app_override : TALLOMER_BINARY;
    std::cout << "Tallomer bench: " << binary << "\nCPU windows of " << window.count() << " s, " << long_minutes
              << " min of tracking; load average " << read_text("/proc/loadavg") << std::flush;

    TempDir home("tallomer-bench-");
    AppProcess window_manager("/usr/bin/openbox", {}, home.path() / "openbox.txt");
    std::this_thread::sleep_for(1s);
    if (!window_manager.running())
        harness_broken("openbox did not start");
    auto started = FakeService::start();
    if (!started)
        harness_broken("the fake service did not start: " + started.error());
    auto& fake = **started;

    std::vector<Row> table;
    if (wanted("startup"))
        startup_rows(table, binary, fake);
    if (wanted("designs"))
        design_rows(table, binary, fake, window);
    if (wanted("states"))
        state_table(table, measure_states(binary, fake, home, window, long_minutes), long_minutes);

    if (wanted("nudge")) {
        const auto nudges = nudge_ready_times();
        std::string list;
        for (double ms : nudges)
            list += (list.empty() ? "" : ", ") + fixed(ms, 0);
        table.push_back(
            { "nudge creation → nudge_ready, median ms", nudges.empty() ? "none ready" : fixed(median(nudges), 0), "–",
                "–", "≤ 400 ms" + (nudges.empty() ? std::string() : met(median(nudges) <= 400)), list });
    }

    if (wanted("tick")) {
        // A real window in front, as when the user works.
        AppProcess focus(BARE_WEBVIEW, {}, home.path() / "bare-focus.txt");
        (void)eventually([] { return window_viewable("Bare WebKit"); }, 30s);
        const double tick_ms = tick_cpu_ms(50);
        focus.signal(SIGTERM);
        (void)focus.wait(10s);
        table.push_back({ "tracking tick (foreground probe), CPU ms", fixed(tick_ms, 2), "–", "–",
            "≤ 1.5 ms" + met(tick_ms <= 1.5), "this process and what it spawned, mean of 50" });
    }

    if (wanted("drain")) {
        const Drain d = drain(fake, drain_rows);
        table.push_back({ "drain of " + std::to_string(drain_rows) + " rows, s", fixed(d.seconds, 2), "–", "–",
            "≤ 10 s" + met(d.seconds <= 10 && d.left == 0),
            std::to_string(d.requests) + " requests on " + std::to_string(d.connections) + " connection(s), "
                + std::to_string(d.left) + " rows left, fake service CPU " + fixed(d.service_cpu_s, 2) + " s" });
        table.push_back({ "insert of one row (own transaction), ms", fixed(d.insert_ms_per_row, 3), "–", "–", "–",
            "mean of the first 2000" });
    }

    if (const auto bytes = main_script_bytes())
        table.push_back(
            { "main script, bytes", std::to_string(*bytes), "–", "–", "≤ 400 KB" + met(*bytes <= 400 * 1000), "" });
    print_table(table);
    std::cout << "load average at the end " << read_text("/proc/loadavg") << std::flush;

    window_manager.signal(SIGTERM);
    (void)window_manager.wait(5s);
    return 0;
}
