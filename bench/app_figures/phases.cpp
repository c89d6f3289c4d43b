#include "phases.h"

#include "app_process.h"
#include "common.h"
#include "eventually.h"
#include "x11.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using tallomer::testing::AppProcess;
using tallomer::testing::eventually;
using tallomer::testing::FakeService;
using tallomer::testing::store_token;
using tallomer::testing::TempDir;
namespace fs = std::filesystem;

namespace tallomer::bench {

namespace {

// ---- the app's page -----------------------------------------------------------

// Reports the main page's first contentful paint (ms since the epoch) to the
// fake service through the app's own proxy, and accepts the recording notice.
constexpr const char* PROBE = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  // The recording notice, accepted once as a user would have done before.
  try {
    for (const owner of [localStorage.getItem('hourlooms_local_owner'), 'usr_demo', 'nobody'])
      if (owner) localStorage.setItem(`tallomer.recording-notice.${owner}`, '3');
  } catch (e) {}
  const report = (body) => ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body }).catch(() => {});
  let sent = false;
  const paint = (entry) => {
    if (sent || entry.name !== 'first-contentful-paint') return;
    sent = true;
    report({ kind: 'fcp', at: performance.timeOrigin + entry.startTime, source: 'paint-timing' });
  };
  try {
    new PerformanceObserver((list) => list.getEntries().forEach(paint)).observe({ type: 'paint', buffered: true });
  } catch (e) {}
  // Where paint timing is missing: the first frame after the root has content.
  window.addEventListener('load', () => {
    const check = () => {
      if (sent) return;
      const root = document.getElementById('root');
      if (root && root.textContent.trim().length > 0) {
        requestAnimationFrame(() => requestAnimationFrame(() => {
          if (sent) return;
          sent = true;
          report({ kind: 'fcp', at: performance.timeOrigin + performance.now(), source: 'first-frame' });
        }));
      } else setTimeout(check, 16);
    };
    setTimeout(check, 200);
  });
})();
)JS";

struct Run {
    std::unique_ptr<AppProcess> process;
    double exec_ms { 0 };
    std::optional<double> fcp_ms;
    std::string fcp_source;
};

Run start_app(const std::string& binary, FakeService& fake, const TempDir& home, const std::string& name,
    const char* more_probe = "")
{
    std::ofstream(home.path() / "probe.js") << PROBE << more_probe;
    (void)fake.control("DELETE", "/requests");
    const auto env = tallomer::testing::app_environment(fake, home.path());
    Run run;
    run.exec_ms = now_epoch_ms();
    run.process = std::make_unique<AppProcess>(binary, env, home.path() / (name + "-stderr.txt"));
    auto reports = fake.wait_for_requests("/api/e2e/report", 1, 90s);
    if (reports && !reports->empty()) {
        const auto& body = (*reports)[0]["body"];
        if (body.contains("at") && body["at"].is_number()) {
            run.fcp_ms = body["at"].get<double>() - run.exec_ms;
            run.fcp_source = body.value("source", "");
        }
    }
    return run;
}

void stop_app(Run& run)
{
    run.process->signal(SIGTERM);
    if (!run.process->wait(30s))
        run.process->signal(SIGKILL);
    (void)run.process->wait(5s);
}

// ---- the clock designs -------------------------------------------------------

struct ClockDesign {
    const char* id;
    const char* label;
};
constexpr ClockDesign CLOCK_DESIGNS[] = {
    { "digital", "Digital" },
    { "flip", "Flip" },
    { "analog", "Classic" },
    { "aura", "Aura" },
    { "dial", "Dial" },
};

// The bare window visible, for the ratios of a part run alone.
Figure bare_visible_figure(const TempDir& home, std::chrono::seconds window)
{
    AppProcess bare(BARE_WEBVIEW, {}, home.path() / "bare-designs.txt");
    if (!eventually([] { return window_viewable("Bare WebKit"); }, 60s))
        harness_broken("the bare window never mapped");
    std::this_thread::sleep_for(5s);
    const Figure figure = measure(bare.pid(), window);
    bare.signal(SIGTERM);
    (void)bare.wait(10s);
    return figure;
}
// ---- start-up alone ---------------------------------------------------------

constexpr int STARTUP_REPEATS = 5;

// After the load, the page's own timeline (navigation, each file fetched, the
// paints, the first marks) as ms since the epoch, to print beside the figure.
constexpr const char* TIMELINE_PROBE = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  const at = (t) => Math.round(performance.timeOrigin + t);
  window.addEventListener('load', () => setTimeout(() => {
    const n = performance.getEntriesByType('navigation')[0] || {};
    const lines = [['page origin', at(0)], ['page response', at(n.responseEnd || 0)],
      ['dom interactive', at(n.domInteractive || 0)], ['dom content loaded', at(n.domContentLoadedEventEnd || 0)]];
    for (const r of performance.getEntriesByType('resource'))
      lines.push([r.name.replace(/^[a-z]+:[/][/][^/]+/, '') + ' ' + at(r.startTime) + '..', at(r.responseEnd)]);
    for (const e of [...performance.getEntriesByType('paint'), ...performance.getEntriesByType('mark')])
      lines.push([e.name, at(e.startTime)]);
    ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body: { kind: 'timeline', lines } }).catch(() => {});
  }, 2000));
})();
)JS";

// Exec → map of the bare window, ms.
std::optional<double> bare_map_once(const TempDir& home)
{
    const auto log = home.path() / "bare-startup.txt";
    const double exec = now_epoch_ms();
    AppProcess bare(BARE_WEBVIEW, {}, log);
    std::optional<double> map;
    (void)eventually(
        [&] {
            std::istringstream in(read_text(log));
            std::string word;
            double at = 0;
            if (in >> word >> at && word == "mapped")
                map = at - exec;
            return map.has_value();
        },
        60s);
    bare.signal(SIGTERM);
    (void)bare.wait(10s);
    return map;
}

}

States measure_states(
    const std::string& binary, FakeService& fake, const TempDir& home, std::chrono::seconds window, long long_minutes)
{
    const auto settle = 5s;
    States states;

    // The bare window: time to map, then visible and minimised.
    const double bare_exec = now_epoch_ms();
    AppProcess bare(BARE_WEBVIEW, {}, home.path() / "bare.txt");
    if (!eventually(
            [&] {
                std::istringstream in(read_text(home.path() / "bare.txt"));
                std::string word;
                double at = 0;
                if (in >> word >> at && word == "mapped") {
                    states.bare_map_ms = at - bare_exec;
                    return true;
                }
                return false;
            },
            60s))
        harness_broken("the bare window never mapped");
    std::this_thread::sleep_for(settle);
    states.bare_visible = measure(bare.pid(), window);
    keep_smaps(bare.pid(), "bare-visible");
    set_minimised("Bare WebKit", true);
    std::this_thread::sleep_for(2s);
    states.bare_minimised = measure(bare.pid(), window);
    keep_smaps(bare.pid(), "bare-minimised");
    bare.signal(SIGTERM);
    (void)bare.wait(10s);
    std::cout << "bare window: mapped " << fixed(states.bare_map_ms, 0) << " ms after exec" << std::endl;

    // Signed out: the sign-in screen.
    Run signed_out = start_app(binary, fake, home, "signed-out");
    if (!signed_out.process->running())
        harness_broken("the app exited at start");
    if (!eventually([] { return window_viewable("Tallomer"); }, 30s))
        harness_broken("the app's window never showed");
    states.fcp_ms = signed_out.fcp_ms;
    states.fcp_source = signed_out.fcp_source;
    // Focused, as a user signing in has it: a new window gets the focus only if the window manager gives it.
    (void)activate("Tallomer");
    std::this_thread::sleep_for(settle);
    states.sign_in = measure(signed_out.process->pid(), window);
    keep_smaps(signed_out.process->pid(), "sign-in");
    (void)tallomer::testing::screenshot(home.path() / "sign-in.png");
    stop_app(signed_out);
    std::cout << "sign-in screen measured" << std::endl;

    // Signed in without a timer: idle.
    auto token = fake.issue_token();
    if (!token || !store_token(*token))
        harness_broken("could not store a token in the keyring");
    Run idle_run = start_app(binary, fake, home, "signed-in-idle");
    if (!eventually([] { return window_viewable("Tallomer"); }, 30s))
        harness_broken("the signed-in app's window never showed");
    (void)activate("Tallomer");
    std::this_thread::sleep_for(2 * settle);
    states.idle = measure(idle_run.process->pid(), window);
    keep_smaps(idle_run.process->pid(), "idle");
    stop_app(idle_run);

    // A timer started elsewhere, which the app takes over when it starts: tracking
    // visible, minimised, then the long run.
    if (!fake.start_timer_elsewhere("ws_acme", "WEB", "WEB-14", "sec_web14_design"))
        harness_broken("the fake would not start a timer");
    Run signed_in = start_app(binary, fake, home, "signed-in-tracking");
    if (!eventually([] { return window_viewable("Tallomer"); }, 30s))
        harness_broken("the tracking app's window never showed");
    const auto beats = fake.wait_for_requests("/api/workspaces/ws_acme/time/timer/heartbeat", 1, 60s)
                           .value_or(nlohmann::json::array());
    if (beats.empty())
        std::cout << "note: the app never sent a heartbeat; the tracking figures may be idle ones" << std::endl;
    (void)activate("Tallomer");
    std::this_thread::sleep_for(settle);
    states.tracking_visible = measure(signed_in.process->pid(), window);
    keep_smaps(signed_in.process->pid(), "tracking-visible");
    (void)tallomer::testing::screenshot(home.path() / "tracking.png");

    // Beside another window that has the focus, as while the user works in it: the clock still keeps time.
    AppProcess other(BARE_WEBVIEW, {}, home.path() / "bare-other.txt");
    (void)eventually([] { return window_viewable("Bare WebKit"); }, 30s);
    (void)activate("Bare WebKit");
    std::this_thread::sleep_for(settle);
    states.tracking_unfocused = measure(signed_in.process->pid(), window);
    keep_smaps(signed_in.process->pid(), "tracking-unfocused");

    // Minimised while the user works in another window: each tick then probes that window.
    if (!set_minimised("Tallomer", true))
        harness_broken("could not minimise the app's window");
    std::this_thread::sleep_for(settle);
    states.tracking_minimised = measure(signed_in.process->pid(), window);
    keep_smaps(signed_in.process->pid(), "tracking-minimised");
    other.signal(SIGTERM);
    (void)other.wait(10s);
    set_minimised("Tallomer", false);
    std::this_thread::sleep_for(settle);

    const Figure long_start = measure(signed_in.process->pid(), 1s);
    states.long_start_pss = long_start.pss;
    states.long_start_written = written_mib(long_start);
    std::cout << "tracking for " << long_minutes << " min…" << std::endl;
    // A line a minute, to show whether the growth levels off; the pointer moves
    // each minute, as a user's would, so the timer runs all through.
    const auto long_end = std::chrono::steady_clock::now() + std::chrono::minutes(long_minutes) - window;
    for (int minute = 1; std::chrono::steady_clock::now() + 60s <= long_end; ++minute) {
        nudge_pointer();
        std::this_thread::sleep_for(60s);
        const Figure now = measure(signed_in.process->pid(), 0s);
        states.long_written.push_back(written_mib(now));
        std::cout << "  minute " << minute << ": " << fixed(now.pss) << " MiB PSS, " << fixed(written_mib(now))
                  << " written (" << breakdown(now.pss_by_role, 1)
                  << "); web since the start: " << mapping_growth(kinds_of(long_start, "web"), kinds_of(now, "web"))
                  << std::endl;
    }
    nudge_pointer();
    std::this_thread::sleep_until(long_end);
    states.long_run = measure(signed_in.process->pid(), window);
    states.long_written.push_back(written_mib(states.long_run));
    if (!fake.requests("/api/workspaces/ws_acme/time/timer/stop").value_or(nlohmann::json::array()).empty())
        std::cout << "note: the timer was stopped during the long run; its last figures are not tracking ones"
                  << std::endl;
    keep_smaps(signed_in.process->pid(), "long-run");
    for (const auto& [role, kinds] : states.long_run.kinds_by_role)
        states.growth_by_role += (states.growth_by_role.empty() ? "" : "; ") + role + ": "
            + mapping_growth(kinds_of(long_start, role), kinds);
    stop_app(signed_in);
    states.tracking_js_heap = js_heap(read_text(home.path() / "signed-in-tracking-stderr.txt"));
    if (const char* keep = std::getenv("TALLOMER_BENCH_SCREENSHOTS"); keep && *keep)
        for (const char* name : { "sign-in.png", "tracking.png" })
            fs::copy_file(home.path() / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    // The app's own output (WebKit's processes write theirs there too, e.g. JSC_logGC=1) beside its smaps.
    if (const char* keep = std::getenv("TALLOMER_BENCH_SMAPS"); keep && *keep)
        for (const char* name :
            { "signed-out-stderr.txt", "signed-in-idle-stderr.txt", "signed-in-tracking-stderr.txt" })
            if (fs::exists(home.path() / name))
                fs::copy_file(home.path() / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    return states;
}

void state_table(std::vector<Row>& table, const States& s, long long_minutes)
{
    state_rows(table, "sign-in screen", s.sign_in, s.bare_visible, 3.0, "≤ 3 %");
    state_rows(table, "signed in, idle, visible", s.idle, s.bare_visible, 3.0, "≤ 3 %");
    state_rows(table, "tracking, visible", s.tracking_visible, s.bare_visible, 5.0, "≤ 5 %");
    state_rows(table, "tracking, visible, unfocused", s.tracking_unfocused, s.bare_visible, 5.0, "≤ 5 %");
    state_rows(table, "tracking, minimised", s.tracking_minimised, s.bare_minimised, 0.5, "≤ 0.5 % total");
    const double native
        = s.tracking_minimised.cpu_by_role.contains("native") ? s.tracking_minimised.cpu_by_role.at("native") : 0.0;
    table.push_back({ "tracking, minimised: native CPU %", fixed(native, 2), "–", "–", "≤ 0.1 %" + met(native <= 0.1),
        "the UI process and what it spawned" });
    const std::string minutes = std::to_string(long_minutes) + " min";
    state_rows(table, "after " + minutes + " of tracking", s.long_run, s.bare_visible, std::nullopt, "–");
    const double growth = s.long_start_pss > 0 ? 100.0 * (s.long_run.pss - s.long_start_pss) / s.long_start_pss : 0;
    table.push_back({ "PSS growth over " + minutes + " of tracking",
        fixed(growth, 1) + " % (" + fixed(s.long_start_pss) + " → " + fixed(s.long_run.pss) + " MiB)", "–", "–",
        "< 5 % over 30 min" + met(growth < 5), "by kind, MiB: " + s.growth_by_role });
    const double end_written = s.long_written.empty() ? s.long_start_written : s.long_written.back();
    const double written_growth
        = s.long_start_written > 0 ? 100.0 * (end_written - s.long_start_written) / s.long_start_written : 0;
    table.push_back({ "written memory growth over " + minutes + " of tracking",
        fixed(written_growth, 1) + " % (" + fixed(s.long_start_written) + " → " + fixed(end_written) + " MiB)", "–",
        "–", "–", "memory written and held alone; PSS also moves as other programs map WebKit's libraries" });
    // A leak raises the lows; the JS collector's sawtooth only moves the end point.
    if (s.long_written.size() >= 10) {
        const auto lowest = [](auto first, auto last) { return *std::min_element(first, last); };
        const std::size_t fifth = s.long_written.size() / 5;
        const double early = lowest(s.long_written.begin(), s.long_written.begin() + fifth);
        const double late = lowest(s.long_written.end() - fifth, s.long_written.end());
        table.push_back({ "written memory, lowest of the first vs the last fifth",
            fixed(100.0 * (late - early) / early, 1) + " % (" + fixed(early) + " → " + fixed(late) + " MiB)", "–", "–",
            "–", "each minute, MiB: " + breakdown(s.long_written) });
    }
    if (const auto& heap = s.tracking_js_heap; !heap.live_after.empty())
        table.push_back({ "JS heap while tracking (JSC_logGC=1), MiB live after a collection",
            fixed(heap.live_after.front()) + " → " + fixed(heap.live_after.back()), "–", "–", "–",
            std::to_string(heap.live_after.size()) + " collections, live after each: " + breakdown(heap.live_after)
                + "; up to " + fixed(heap.largest_before) + " MiB before one: the rest was garbage" });
    if (s.fcp_ms)
        table.push_back(
            { "exec → first contentful paint, ms", fixed(*s.fcp_ms, 0), fixed(s.bare_map_ms, 0) + " (mapped)",
                ratio(*s.fcp_ms, s.bare_map_ms), "≤ 1.3× bare" + met(*s.fcp_ms <= 1.3 * s.bare_map_ms), s.fcp_source });
    else
        table.push_back(
            { "exec → first contentful paint, ms", "not reported", fixed(s.bare_map_ms, 0), "–", "≤ 1.3× bare", "" });
}
// Tracking with each clock design in turn, the window focused and then beside a focused other window.
void design_rows(std::vector<Row>& table, const std::string& binary, FakeService& fake, std::chrono::seconds window)
{
    TempDir home("tallomer-bench-designs-");
    const Figure bare = bare_visible_figure(home, window);
    auto token = fake.issue_token();
    if (!token || !store_token(*token))
        harness_broken("could not store a token in the keyring");
    const char* only = std::getenv("TALLOMER_BENCH_DESIGNS");
    for (const auto& design : CLOCK_DESIGNS) {
        if (only && *only
            && ("," + std::string(only) + ",").find("," + std::string(design.id) + ",") == std::string::npos)
            continue;
        // Each quit stops the timer; the next start takes over a new one.
        if (!fake.start_timer_elsewhere("ws_acme", "WEB", "WEB-14", "sec_web14_design"))
            harness_broken("the fake would not start a timer");
        const std::string choose = std::string("\ntry { localStorage.setItem('hourlooms_clock_face', '") + design.id
            + "'); } catch (e) {}\n";
        Run run = start_app(binary, fake, home, std::string("design-") + design.id, choose.c_str());
        if (!eventually([] { return window_viewable("Tallomer"); }, 30s))
            harness_broken("the tracking app's window never showed");
        (void)activate("Tallomer");
        // The animation runtime and its file load after the first paint.
        std::this_thread::sleep_for(8s);
        const Figure focused = measure(run.process->pid(), window);
        AppProcess other(BARE_WEBVIEW, {}, home.path() / "bare-other.txt");
        (void)eventually([] { return window_viewable("Bare WebKit"); }, 30s);
        (void)activate("Bare WebKit");
        std::this_thread::sleep_for(5s);
        const Figure unfocused = measure(run.process->pid(), window);
        if (const char* keep = std::getenv("TALLOMER_BENCH_SCREENSHOTS"); keep && *keep)
            (void)tallomer::testing::screenshot(fs::path(keep) / (std::string("design-") + design.id + ".png"));
        other.signal(SIGTERM);
        (void)other.wait(10s);
        stop_app(run);
        for (const auto& [how, figure] : { std::pair { "focused", &focused }, std::pair { "unfocused", &unfocused } }) {
            const std::string what = std::string("tracking, ") + design.label + ", " + how;
            table.push_back({ what + ": CPU %", fixed(figure->cpu, 2), fixed(bare.cpu, 2), ratio(figure->cpu, bare.cpu),
                "≤ 5 %" + met(figure->cpu <= 5.0), breakdown(figure->cpu_by_role, 2) });
            table.push_back({ what + ": PSS MiB", fixed(figure->pss), fixed(bare.pss), ratio(figure->pss, bare.pss),
                "≤ 1.5× bare" + met(figure->pss <= 1.5 * bare.pss),
                "written " + fixed(written_mib(*figure)) + " vs " + fixed(written_mib(bare)) + " ("
                    + ratio(written_mib(*figure), written_mib(bare)) + "); " + breakdown(figure->pss_by_role, 1) });
        }
        std::cout << design.label << " measured" << std::endl;
    }
}

// Signed out, a fresh data folder each time; the bare window alternates with the app.
void startup_rows(std::vector<Row>& table, const std::string& binary, FakeService& fake)
{
    std::vector<double> maps, paints;
    for (int i = 0; i < STARTUP_REPEATS; ++i) {
        TempDir home("tallomer-bench-startup-");
        if (auto map = bare_map_once(home))
            maps.push_back(*map);
        Run run = start_app(binary, fake, home, "startup", TIMELINE_PROBE);
        if (run.fcp_ms)
            paints.push_back(*run.fcp_ms);
        auto reports = fake.wait_for_requests("/api/e2e/report", 2, 10s);
        std::cout << "start " << i + 1 << ": bare map " << (maps.empty() ? "–" : fixed(maps.back(), 0))
                  << " ms, app paint " << (run.fcp_ms ? fixed(*run.fcp_ms, 0) : "–") << " ms" << std::endl;
        if (reports && reports->size() > 1)
            for (const auto& line : (*reports)[1]["body"]["lines"])
                std::cout << "  " << line[0].get<std::string>() << " +" << fixed(line[1].get<double>() - run.exec_ms, 0)
                          << std::endl;
        stop_app(run);
    }
    if (maps.empty() || paints.empty())
        harness_broken("start-up: no map or no paint reported");
    const double map = median(maps), paint = median(paints);
    table.push_back({ "exec → first contentful paint, median of " + std::to_string(STARTUP_REPEATS) + " ms",
        fixed(paint, 0), fixed(map, 0) + " (mapped)", ratio(paint, map), "≤ 1.3× bare" + met(paint <= 1.3 * map),
        "fresh data folder, signed out" });
}

}
