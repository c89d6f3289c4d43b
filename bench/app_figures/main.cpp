// Where the app stands, measured: the real binary under Xvfb with openbox
// against the fake service, beside a bare WebKitGTK window of the same size in
// the same run. Prints first the figures with targets, each with its ratio to
// the bare window and the state the page reported it was in, then where the
// CPU and memory go: CPU (% of one core, every process of the app summed) and
// PSS per state, start-up, nudge readiness, the tracking tick's CPU and the
// upload drain.
//
// Run through tests/with-desktop-session.sh --display. Missed targets and states
// that could not be reached never fail the run; a harness that cannot measure
// (no service, no app, no window) exits 1.
//
// Environment (bench/README.md):
//   TALLOMER_BENCH_WINDOW_SECONDS  length of each CPU window (default 10)
//   TALLOMER_BENCH_WINDOWS         windows per state, their mean the figure
//                                  (default 3; minimised always 3 or more)
//   TALLOMER_BENCH_LONG_MINUTES    minutes of the long tracking phase (default 10)
//   TALLOMER_BENCH_STARTS          fresh starts for the start-up figure (default 5)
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
#include "tables.h"
#include "x11.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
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

    // CI's run keeps every figure but measures each in fewer, shorter windows; any variable set still wins.
    const char* profile = std::getenv("TALLOMER_BENCH_PROFILE");
    const bool ci = profile && std::string(profile) == "ci";
    Plan plan;
    plan.window = std::chrono::seconds(env_number("TALLOMER_BENCH_WINDOW_SECONDS", ci ? 6 : 10));
    plan.windows = static_cast<int>(env_number("TALLOMER_BENCH_WINDOWS", ci ? 1 : 3));
    plan.long_minutes = env_number("TALLOMER_BENCH_LONG_MINUTES", ci ? 1 : 10);
    plan.starts = static_cast<int>(env_number("TALLOMER_BENCH_STARTS", ci ? 3 : 5));
    const int drain_rows = static_cast<int>(env_number("TALLOMER_BENCH_DRAIN_ROWS", 40000));
    const char* app_override = std::getenv("TALLOMER_BENCH_APP");
    const std::string binary = app_override && *app_override ? app_override : TALLOMER_BINARY;
    std::cout << "Tallomer bench (" << (ci ? "CI's short run" : "full run") << "): " << binary << "\n"
              << plan.windows << " CPU window(s) of " << plan.window.count() << " s per state (minimised "
              << std::max(plan.windows, MINIMISED_WINDOWS) << "), " << plan.starts << " start(s), " << plan.long_minutes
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

    Tables tables;
    // Where the run's own time goes, part by part.
    auto part_start = std::chrono::steady_clock::now();
    std::string part_times;
    const auto part_done = [&](const std::string& part) {
        const auto now = std::chrono::steady_clock::now();
        part_times += (part_times.empty() ? "" : ", ") + part + " "
            + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - part_start).count()) + " s";
        part_start = now;
    };
    // The yardstick, in the same run as every figure it divides.
    std::optional<Bare> bare;
    if (wanted("designs") || wanted("states"))
        bare = measure_bare(home, plan);
    part_done("bare window");
    std::optional<Startup> startup;
    if (wanted("startup")) {
        startup = measure_startup(binary, fake, plan);
        startup_rows(tables, *startup);
        part_done("startup");
    }
    if (wanted("designs")) {
        design_rows(tables, measure_designs(binary, fake, plan), *bare);
        part_done("designs");
    }
    if (wanted("states")) {
        state_rows(tables, measure_states(binary, fake, home, plan), *bare, plan.long_minutes);
        part_done("states");
    }

    if (wanted("nudge")) {
        nudge_rows(tables, nudge_ready_times());
        part_done("nudge");
    }

    if (wanted("tick")) {
        // A real window in front, as when the user works.
        AppProcess focus(BARE_WEBVIEW, {}, home.path() / "bare-focus.txt");
        (void)eventually([] { return window_viewable("Bare WebKit"); }, 30s);
        const double tick_ms = tick_cpu_ms(50);
        focus.signal(SIGTERM);
        (void)focus.wait(10s);
        tables.details.push_back({ "tracking tick (foreground probe), CPU ms", fixed(tick_ms, 2), "–", "–",
            "≤ 1.5 ms" + met(tick_ms <= 1.5), "this process and what it spawned, mean of 50" });
        part_done("tick");
    }

    if (wanted("drain")) {
        const Drain d = drain(fake, drain_rows);
        tables.details.push_back({ "drain of " + std::to_string(drain_rows) + " rows, s", fixed(d.seconds, 2), "–", "–",
            "≤ 10 s" + met(d.seconds <= 10 && d.left == 0),
            std::to_string(d.requests) + " requests on " + std::to_string(d.connections) + " connection(s), "
                + std::to_string(d.left) + " rows left, fake service CPU " + fixed(d.service_cpu_s, 2) + " s" });
        tables.details.push_back({ "insert of one row (own transaction), ms", fixed(d.insert_ms_per_row, 3), "–", "–",
            "–", "mean of the first 2000" });
        part_done("drain");
    }

    script_rows(tables, startup);
    print_table("Figures with targets (each CPU figure: the mean of its windows, measured once the page reported the "
                "state it names)",
        tables.targets);
    print_table("Where it goes", tables.details);
    std::cout << "time per part: " << part_times << "\nload average at the end " << read_text("/proc/loadavg")
              << std::flush;

    window_manager.signal(SIGTERM);
    (void)window_manager.wait(5s);
    return 0;
}
