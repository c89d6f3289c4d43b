#include "phases.h"

#include "app_process.h"
#include "common.h"
#include "eventually.h"
#include "screen.h"
#include "scripts.h"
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

// After the page reports a state and before its windows: the work a change of
// focus or screen sets off (a repaint, a resize of the backing store) ends.
constexpr auto SETTLE = 3s;
// The longest a state may take to show: a start, a take-over of the timer, the clock's animation file.
constexpr auto REACH = 60s;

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

// The body of the page's report of `kind` since the last clearing of the
// service's requests, waited for up to `bound`: the reports come in the order
// the page gets to them, not in a fixed one.
std::optional<nlohmann::json> page_report(FakeService& fake, const std::string& kind, std::chrono::seconds bound)
{
    std::optional<nlohmann::json> found;
    (void)eventually(
        [&] {
            const auto reports = fake.requests("/api/e2e/report");
            if (!reports)
                return false;
            for (const auto& request : *reports)
                if (request.contains("body") && request["body"].is_object()
                    && request["body"].value("kind", "") == kind) {
                    found = request["body"];
                    return true;
                }
            return false;
        },
        bound);
    return found;
}

struct Run {
    std::unique_ptr<AppProcess> process;
    double exec_ms { 0 };
    std::optional<double> fcp_ms;
    std::string fcp_source;
};

// Starts the app with the page script that reports its first paint and, once the page shows it, `screen`.
Run start_app(const std::string& binary, FakeService& fake, const TempDir& home, const std::string& name,
    const Expected& screen, const std::string& more_probe = "")
{
    std::ofstream(home.path() / "probe.js") << PROBE << screen_probe(screen) << more_probe;
    (void)fake.control("DELETE", "/requests");
    const auto env = tallomer::testing::app_environment(fake, home.path());
    Run run;
    run.exec_ms = now_epoch_ms();
    run.process = std::make_unique<AppProcess>(binary, env, home.path() / (name + "-stderr.txt"));
    if (const auto body = page_report(fake, "fcp", 90s); body && body->contains("at") && (*body)["at"].is_number()) {
        run.fcp_ms = (*body)["at"].get<double>() - run.exec_ms;
        run.fcp_source = body->value("source", "");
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

// With TALLOMER_BENCH_PERF set to a folder, the app's processes are also sampled by
// perf with call graphs through the windows of a state, a file per state, for the
// profile behind a figure. Such a run's figures carry perf's own cost: take the
// figures from another.
std::thread profile_windows(int root, const Expected& expected, std::chrono::seconds span)
{
    const char* dir = std::getenv("TALLOMER_BENCH_PERF");
    if (!dir || !*dir)
        return {};
    const std::string name = expected.screen + "-" + expected.face.value_or("none") + "-"
        + (expected.focused ? "focused" : "unfocused") + "-" + (expected.visible ? "visible" : "hidden");
    std::string pids;
    for (const auto& [pid, stat] : process_tree(root))
        pids += (pids.empty() ? "" : ",") + std::to_string(pid);
    const std::string command = "perf record -g -F 999 -p " + pids + " -o '"
        + (fs::path(dir) / (name + ".data")).string() + "' -- sleep " + std::to_string(span.count())
        + " >/dev/null 2>&1";
    return std::thread([command] { (void)std::system(command.c_str()); });
}

// Measures `count` windows once the page reports `expected`; none, and why, when it never does or
// when it reports another state by the end of the windows.
Checked measure_checked(
    const FakeService& fake, int pid, const Expected& expected, std::chrono::seconds window, int count)
{
    if (auto why = wait_for_screen(fake, expected, REACH); !why.empty())
        return { std::nullopt, why };
    std::this_thread::sleep_for(SETTLE);
    std::thread profile = profile_windows(pid, expected, window * count);
    Figure figure = measure(pid, window, count);
    if (profile.joinable())
        profile.join();
    // A change of focus or visibility in the windows has been reported by now.
    if (auto why = wait_for_screen(fake, expected, 0s); !why.empty())
        return { std::nullopt, "changed while measured: " + why };
    const auto seen = latest_screen(fake);
    return { std::move(figure), seen ? describe(*seen) : "" };
}

// A bare window that takes the focus from the app, as the window the user works in.
std::unique_ptr<AppProcess> focus_other_window(const TempDir& home)
{
    auto other = std::make_unique<AppProcess>(
        BARE_WEBVIEW, std::map<std::string, std::string> {}, home.path() / "bare-other.txt");
    (void)eventually([] { return window_viewable("Bare WebKit"); }, 30s);
    (void)activate("Bare WebKit");
    return other;
}

void close_window(AppProcess& window)
{
    window.signal(SIGTERM);
    (void)window.wait(10s);
}

// The token the app signs in with, in the session's keyring.
constexpr const char* TOKEN_ATTRIBUTES = "service Hourlooms account Hourlooms/auth_token";

// Signed out: no token in the keyring, checked there.
bool clear_token()
{
    (void)tallomer::testing::run_command(std::string("secret-tool clear ") + TOKEN_ATTRIBUTES + " 2>/dev/null");
    return tallomer::testing::run_command(std::string("secret-tool lookup ") + TOKEN_ATTRIBUTES + " 2>/dev/null")
        .empty();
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

// ---- start-up alone ---------------------------------------------------------

// After the load, the page's own timeline (navigation, each file fetched, the
// paints, the first marks) as ms since the epoch, to print beside the figure,
// and the scripts the page had asked for by its first paint: the script and
// module-preload elements (the entry, what the index preloads, what the page
// preloads before an on-demand import) in the document by then, and any file
// resource timing lists as fetched by then (the app's own scheme gets none).
constexpr const char* TIMELINE_PROBE = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  const at = (t) => Math.round(performance.timeOrigin + t);
  const path = (name) => name.replace(/^[a-z-]+:[/][/][^/]*/, '').replace(/[?#].*$/, '');
  const added = new Map();
  new MutationObserver((records) => {
    const now = performance.now();
    for (const record of records)
      for (const node of record.addedNodes)
        if ((node.tagName === 'SCRIPT' || node.tagName === 'LINK') && !added.has(node)) added.set(node, now);
  }).observe(document, { childList: true, subtree: true });
  window.addEventListener('load', () => setTimeout(() => {
    const n = performance.getEntriesByType('navigation')[0] || {};
    const lines = [['page origin', at(0)], ['page response', at(n.responseEnd || 0)],
      ['dom interactive', at(n.domInteractive || 0)], ['dom content loaded', at(n.domContentLoadedEventEnd || 0)]];
    const resources = performance.getEntriesByType('resource');
    for (const r of resources)
      lines.push([path(r.name) + ' ' + at(r.startTime) + '..', at(r.responseEnd)]);
    const paints = performance.getEntriesByType('paint');
    for (const e of [...paints, ...performance.getEntriesByType('mark')])
      lines.push([e.name, at(e.startTime)]);
    const fcp = paints.find((e) => e.name === 'first-contentful-paint');
    let scripts = null;
    if (fcp) {
      const asked = [...document.querySelectorAll('script[src], link[rel=modulepreload][href]')]
        .filter((e) => (added.get(e) ?? 0) <= fcp.startTime).map((e) => path(e.src || e.href));
      const fetched = resources.filter((r) => r.responseEnd <= fcp.startTime).map((r) => path(r.name));
      scripts = [...new Set([...asked, ...fetched])].filter((p) => p.endsWith('.js'));
    }
    ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body: { kind: 'timeline', lines, scripts } })
      .catch(() => {});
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
    close_window(bare);
    return map;
}

// The scripts a timeline report lists as asked for by the first paint, with all they import statically.
void scripts_before_paint(const nlohmann::json& timeline, Startup& startup)
{
    if (!timeline.contains("scripts") || !timeline["scripts"].is_array() || timeline["scripts"].empty())
        return;
    const auto scripts = module_closure(
        fs::path(TALLOMER_SOURCE_DIR) / "web" / "dist", timeline["scripts"].get<std::vector<std::string>>());
    if (!scripts.files.empty())
        startup.scripts = scripts;
}

}

Bare measure_bare(const TempDir& home, const Plan& plan)
{
    Bare bare;
    const double exec = now_epoch_ms();
    AppProcess window(BARE_WEBVIEW, {}, home.path() / "bare.txt");
    if (!eventually(
            [&] {
                std::istringstream in(read_text(home.path() / "bare.txt"));
                std::string word;
                double at = 0;
                if (in >> word >> at && word == "mapped") {
                    bare.map_ms = at - exec;
                    return true;
                }
                return false;
            },
            60s))
        harness_broken("the bare window never mapped");
    (void)activate("Bare WebKit");
    std::this_thread::sleep_for(SETTLE);
    // Its figures are a tenth of a percent or two, the divisor of every ratio: never fewer windows than minimised.
    bare.visible = measure(window.pid(), plan.window, std::max(plan.windows, MINIMISED_WINDOWS));
    keep_smaps(window.pid(), "bare-visible");
    if (!set_minimised("Bare WebKit", true))
        harness_broken("could not minimise the bare window");
    std::this_thread::sleep_for(SETTLE);
    bare.minimised = measure(window.pid(), plan.window, std::max(plan.windows, MINIMISED_WINDOWS));
    keep_smaps(window.pid(), "bare-minimised");
    close_window(window);
    std::cout << "bare window: mapped " << fixed(bare.map_ms, 0) << " ms after exec, " << fixed(bare.visible.cpu, 2)
              << " % visible, " << fixed(bare.minimised.cpu, 2) << " % minimised" << std::endl;
    return bare;
}

// Signed out, a fresh data folder each time; the bare window alternates with the app.
Startup measure_startup(const std::string& binary, FakeService& fake, const Plan& plan)
{
    if (!clear_token())
        harness_broken("could not clear the token from the keyring");
    Startup startup;
    for (int i = 0; i < plan.starts; ++i) {
        TempDir home("tallomer-bench-startup-");
        if (auto map = bare_map_once(home))
            startup.maps.push_back(*map);
        Run run = start_app(binary, fake, home, "startup", { "sign-in" }, TIMELINE_PROBE);
        if (run.fcp_ms)
            startup.paints.push_back(*run.fcp_ms);
        const auto timeline = page_report(fake, "timeline", 10s);
        std::cout << "start " << i + 1 << ": bare map " << (startup.maps.empty() ? "–" : fixed(startup.maps.back(), 0))
                  << " ms, app paint " << (run.fcp_ms ? fixed(*run.fcp_ms, 0) : "–") << " ms" << std::endl;
        if (timeline && timeline->contains("lines") && (*timeline)["lines"].is_array()) {
            for (const auto& line : (*timeline)["lines"])
                std::cout << "  " << line[0].get<std::string>() << " +" << fixed(line[1].get<double>() - run.exec_ms, 0)
                          << std::endl;
            scripts_before_paint(*timeline, startup);
        }
        stop_app(run);
    }
    if (startup.maps.empty() || startup.paints.empty())
        harness_broken("start-up: no map or no paint reported");
    return startup;
}

std::vector<Design> measure_designs(const std::string& binary, FakeService& fake, const Plan& plan)
{
    TempDir home("tallomer-bench-designs-");
    auto token = fake.issue_token();
    if (!token || !store_token(*token))
        harness_broken("could not store a token in the keyring");
    const char* only = std::getenv("TALLOMER_BENCH_DESIGNS");
    std::vector<Design> designs;
    for (const auto& design : CLOCK_DESIGNS) {
        if (only && *only
            && ("," + std::string(only) + ",").find("," + std::string(design.id) + ",") == std::string::npos)
            continue;
        // Each quit stops the timer; the next start takes over a new one.
        if (!fake.start_timer_elsewhere("ws_acme", "WEB", "WEB-14", "sec_web14_design"))
            harness_broken("the fake would not start a timer");
        const std::string choose = std::string("\ntry { localStorage.setItem('hourlooms_clock_face', '") + design.id
            + "'); } catch (e) {}\n";
        const Expected tracking { "tracking", design.id, true, true };
        Run run = start_app(binary, fake, home, std::string("design-") + design.id, tracking, choose);
        if (!eventually([] { return window_viewable("Tallomer"); }, 30s))
            harness_broken("the tracking app's window never showed");
        (void)activate("Tallomer");
        Design measured { design.id, design.label, {}, {} };
        measured.focused = measure_checked(fake, run.process->pid(), tracking, plan.window, plan.windows);
        auto other = focus_other_window(home);
        measured.unfocused = measure_checked(
            fake, run.process->pid(), { "tracking", design.id, false, true }, plan.window, plan.windows);
        if (const char* keep = std::getenv("TALLOMER_BENCH_SCREENSHOTS"); keep && *keep)
            (void)tallomer::testing::screenshot(fs::path(keep) / (std::string("design-") + design.id + ".png"));
        close_window(*other);
        stop_app(run);
        std::cout << design.label << ": focused " << (measured.focused.figure ? "measured" : measured.focused.state)
                  << "; unfocused " << (measured.unfocused.figure ? "measured" : measured.unfocused.state) << std::endl;
        designs.push_back(std::move(measured));
    }
    return designs;
}

States measure_states(const std::string& binary, FakeService& fake, const TempDir& home, const Plan& plan)
{
    States states;

    // Signed out: the sign-in screen. The keyring holds no token, whatever ran before.
    if (!clear_token())
        harness_broken("could not clear the token from the keyring");
    const Expected sign_in { "sign-in" };
    Run signed_out = start_app(binary, fake, home, "signed-out", sign_in);
    if (!signed_out.process->running())
        harness_broken("the app exited at start");
    if (!eventually([] { return window_viewable("Tallomer"); }, 30s))
        harness_broken("the app's window never showed");
    states.fcp_ms = signed_out.fcp_ms;
    states.fcp_source = signed_out.fcp_source;
    // Focused, as a user signing in has it: a new window gets the focus only if the window manager gives it.
    (void)activate("Tallomer");
    states.sign_in = measure_checked(fake, signed_out.process->pid(), sign_in, plan.window, plan.windows);
    keep_smaps(signed_out.process->pid(), "sign-in");
    (void)tallomer::testing::screenshot(home.path() / "sign-in.png");
    stop_app(signed_out);
    std::cout << "sign-in screen: " << states.sign_in.state << std::endl;

    // Signed in without a timer: idle.
    auto token = fake.issue_token();
    if (!token || !store_token(*token))
        harness_broken("could not store a token in the keyring");
    const Expected idle { "idle" };
    Run idle_run = start_app(binary, fake, home, "signed-in-idle", idle);
    if (!eventually([] { return window_viewable("Tallomer"); }, 30s))
        harness_broken("the signed-in app's window never showed");
    (void)activate("Tallomer");
    states.idle = measure_checked(fake, idle_run.process->pid(), idle, plan.window, plan.windows);
    keep_smaps(idle_run.process->pid(), "idle");
    stop_app(idle_run);
    std::cout << "signed in, idle: " << states.idle.state << std::endl;

    // A timer started elsewhere, which the app takes over when it starts: tracking
    // visible, minimised, then the long run.
    if (!fake.start_timer_elsewhere("ws_acme", "WEB", "WEB-14", "sec_web14_design"))
        harness_broken("the fake would not start a timer");
    const Expected tracking { "tracking" };
    Run signed_in = start_app(binary, fake, home, "signed-in-tracking", tracking);
    const int pid = signed_in.process->pid();
    if (!eventually([] { return window_viewable("Tallomer"); }, 30s))
        harness_broken("the tracking app's window never showed");
    (void)activate("Tallomer");
    states.tracking_visible = measure_checked(fake, pid, tracking, plan.window, plan.windows);
    keep_smaps(pid, "tracking-visible");
    (void)tallomer::testing::screenshot(home.path() / "tracking.png");
    std::cout << "tracking, visible: " << states.tracking_visible.state << std::endl;

    // Minimised while the user works in another window: each tick then probes that window.
    {
        auto other = focus_other_window(home);
        (void)wait_for_screen(fake, { "tracking", {}, false, true }, REACH);
        if (!set_minimised("Tallomer", true))
            harness_broken("could not minimise the app's window");
        states.tracking_minimised = measure_checked(
            fake, pid, { "tracking", {}, false, false }, plan.window, std::max(plan.windows, MINIMISED_WINDOWS));
        keep_smaps(pid, "tracking-minimised");
        close_window(*other);
        std::cout << "tracking, minimised: " << states.tracking_minimised.state << std::endl;
    }
    set_minimised("Tallomer", false);
    (void)activate("Tallomer");

    if (auto why = wait_for_screen(fake, tracking, REACH); !why.empty())
        states.long_run = { std::nullopt, why };
    else {
        std::this_thread::sleep_for(SETTLE);
        const Figure long_start = measure(pid, 1s);
        states.long_start_pss = long_start.pss;
        states.long_start_written = written_mib(long_start);
        std::cout << "tracking for " << plan.long_minutes << " min…" << std::endl;
        // A line a minute, to show whether the growth levels off; the pointer moves
        // each minute, as a user's would, so the timer runs all through.
        const auto long_end = std::chrono::steady_clock::now() + std::chrono::minutes(plan.long_minutes) - plan.window;
        for (int minute = 1; std::chrono::steady_clock::now() + 60s <= long_end; ++minute) {
            nudge_pointer();
            std::this_thread::sleep_for(60s);
            const Figure now = measure(pid, 0s);
            states.long_written.push_back(written_mib(now));
            std::cout << "  minute " << minute << ": " << fixed(now.pss) << " MiB PSS, " << fixed(written_mib(now))
                      << " written (" << breakdown(now.pss_by_role, 1)
                      << "); web since the start: " << mapping_growth(kinds_of(long_start, "web"), kinds_of(now, "web"))
                      << std::endl;
        }
        nudge_pointer();
        std::this_thread::sleep_until(long_end);
        const Figure end = measure(pid, plan.window);
        states.long_written.push_back(written_mib(end));
        if (auto why = wait_for_screen(fake, tracking, 0s); !why.empty())
            states.long_run = { std::nullopt, "changed in the long run: " + why };
        else
            states.long_run = { end, "tracking all through" };
        if (!fake.requests("/api/workspaces/ws_acme/time/timer/stop").value_or(nlohmann::json::array()).empty())
            states.long_run = { std::nullopt, "the timer was stopped during the long run" };
        keep_smaps(pid, "long-run");
        for (const auto& [role, kinds] : end.kinds_by_role)
            states.growth_by_role += (states.growth_by_role.empty() ? "" : "; ") + role + ": "
                + mapping_growth(kinds_of(long_start, role), kinds);
    }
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

}
