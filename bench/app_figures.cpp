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
#include "commands/window_tracker.h"
#include "db/activity_store.h"
#include "fake_service.h"
#include "gtk_child_app.h"
#include "platform/linux/linux_platform.h"
#include "runtime/clock.h"
#include "session/activity_sync.h"
#include "session/nudge_popup.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using tallomer::testing::AppProcess;
using tallomer::testing::eventually;
using tallomer::testing::FakeService;
using tallomer::testing::store_token;
using tallomer::testing::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* NUDGE_CHILD_ENV = "TALLOMER_BENCH_NUDGE_CHILD";
constexpr int NUDGE_REPEATS = 5;

long env_number(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end && *end == '\0' && value > 0 ? value : fallback;
}

double now_epoch_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

[[noreturn]] void harness_broken(const std::string& why)
{
    std::cout << "BENCH HARNESS BROKEN: " << why << std::endl;
    std::exit(1);
}

std::string read_text(const fs::path& file)
{
    std::ifstream in(file);
    return { std::istreambuf_iterator<char>(in), {} };
}

std::string fixed(double value, int digits = 1);

// ---- processes --------------------------------------------------------------

struct ProcStat {
    std::string comm;
    int ppid { 0 };
    // utime + stime + cutime + cstime: the process and the children it reaped.
    long long ticks { 0 };
};

std::optional<ProcStat> proc_stat(int pid)
{
    const std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    ProcStat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields { std::istream_iterator<std::string>(rest), {} };
    // Fields from 3 (state) on; ppid is 4, utime..cstime are 14..17.
    if (fields.size() < 15)
        return std::nullopt;
    stat.ppid = std::stoi(fields[1]);
    for (int i = 11; i <= 14; ++i)
        stat.ticks += std::stoll(fields[i]);
    return stat;
}

// The process and all its descendants, with their stats.
std::map<int, ProcStat> process_tree(int root)
{
    std::map<int, ProcStat> all;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            const int pid = std::atoi(entry->d_name);
            if (pid > 0)
                if (auto stat = proc_stat(pid))
                    all.emplace(pid, std::move(*stat));
        }
        closedir(dir);
    }
    std::map<int, ProcStat> tree;
    std::set<int> members { root };
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [pid, stat] : all)
            if (!members.contains(pid) && members.contains(stat.ppid)) {
                members.insert(pid);
                grew = true;
            }
    }
    for (int pid : members)
        if (auto it = all.find(pid); it != all.end())
            tree.emplace(pid, it->second);
    return tree;
}

using Kinds = std::map<std::string, double>;

struct Mapping {
    std::uint64_t start { 0 }, end { 0 };
    std::string perms, name;
    double pss { 0 }, written_mib { 0 };
};

std::vector<Mapping> read_smaps(int pid)
{
    std::vector<Mapping> maps;
    std::istringstream lines(read_text("/proc/" + std::to_string(pid) + "/smaps"));
    static const std::regex header(R"(^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$)");
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, match, header))
            maps.push_back(
                { std::stoull(match[1], nullptr, 16), std::stoull(match[2], nullptr, 16), match[3], match[4] });
        else if (maps.empty())
            continue;
        else if (line.starts_with("Pss:"))
            maps.back().pss = std::stod(line.substr(4)) / 1024.0;
        else if (line.starts_with("Private_Dirty:"))
            maps.back().written_mib = std::stod(line.substr(14)) / 1024.0;
    }
    return maps;
}

// The kind of memory an anonymous mapping holds, by its permissions, size and the reservation after it.
std::string anonymous_kind(const Mapping& map, const Mapping* next)
{
    constexpr std::uint64_t GiB = std::uint64_t { 1 } << 30;
    constexpr std::uint64_t ARENA = std::uint64_t { 64 } << 20; // glibc's heap of a thread arena
    const bool reserve_follows = next && next->start == map.end && next->name.empty() && next->perms.starts_with("---");
    if (map.perms.find('x') != std::string::npos)
        return "JIT";
    // JavaScriptCore reserves 4 GiB and more behind a WebAssembly memory and grows it in place.
    if (reserve_follows && next->end - next->start >= 4 * GiB - ARENA)
        return "wasm memory";
    if (map.start % ARENA == 0 && map.end - map.start <= ARENA && (reserve_follows || map.end - map.start == ARENA))
        return "malloc arenas";
    // What is left: WebKit's own allocator (bmalloc/libpas: the JS heap and WebCore), mmapped blocks.
    return "anon";
}

// The kind of memory a mapping holds: where the PSS goes.
std::string mapping_kind(const Mapping& map, const Mapping* next)
{
    const std::string& name = map.name;
    const auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
    if (name.empty())
        return anonymous_kind(map, next);
    if (name == "[heap]")
        return "malloc heap";
    if (name.starts_with("[stack"))
        return "stacks";
    if (name.starts_with("[anon:"))
        return name;
    if (name.starts_with("["))
        return "kernel";
    if (name.starts_with("/memfd:") || name.starts_with("/dev/shm") || name.starts_with("/SYSV"))
        return "shm";
    if (has("libLLVM") || has("_dri.so") || has("libgallium") || has("libGL") || has("libEGL") || has("libgbm"))
        return "GL libs";
    if (has("libwebkit") || has("libjavascriptcore"))
        return "WebKit libs";
    if (has("/fonts/") || name.ends_with(".ttf") || name.ends_with(".otf") || name.ends_with(".ttc"))
        return "fonts";
    if (has(".so"))
        return "other libs";
    if (fs::path(name).filename() == fs::path(TALLOMER_BINARY).filename())
        return "our binary";
    return "files";
}

// PSS of one process by kind of mapping, and the memory it wrote and holds alone ("written"), in MiB.
Kinds pss_by_mapping(int pid)
{
    Kinds kinds;
    const auto maps = read_smaps(pid);
    for (std::size_t i = 0; i < maps.size(); ++i) {
        kinds[mapping_kind(maps[i], i + 1 < maps.size() ? &maps[i + 1] : nullptr)] += maps[i].pss;
        // Growth here is the process's own, not a change in who shares a library's pages.
        kinds["written"] += maps[i].written_mib;
    }
    return kinds;
}

double total_pss(const Kinds& kinds)
{
    double total = 0;
    for (const auto& [kind, mib] : kinds)
        if (kind != "written")
            total += mib;
    return total;
}

// The kinds of at least `floor` MiB, largest first: "anon 120.3, WebKit libs 33.0, …".
std::string largest_kinds(const Kinds& kinds, double floor = 1.0)
{
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [kind, mib] : kinds)
        if (kind != "written" && mib >= floor)
            order.emplace_back(mib, kind);
    std::ranges::sort(order, std::greater<> {});
    std::string text;
    for (const auto& [mib, kind] : order)
        text += (text.empty() ? "" : ", ") + kind + " " + fixed(mib);
    return text;
}

std::string mapping_growth(const Kinds& before, const Kinds& after)
{
    std::string text;
    for (const auto& [kind, now] : after) {
        const double was = before.contains(kind) ? before.at(kind) : 0.0;
        if (std::abs(now - was) >= 0.5)
            text += (text.empty() ? "" : ", ") + kind + " " + (now >= was ? "+" : "") + fixed(now - was);
    }
    return text.empty() ? "no kind moved by 0.5 MiB" : text;
}

// The page's JavaScript heap over a run, from JavaScriptCore's JSC_logGC=1 lines in the app's
// standard error: what each collection left and the most one found. Empty without such lines.
struct JsHeap {
    std::vector<double> live_after; // MiB
    double largest_before { 0 }; // MiB
};

JsHeap js_heap(const std::string& log)
{
    // The small heaps of WebKit's other script contexts stay under a MiB; the page's is larger.
    constexpr double SMALL_HEAP_KB = 1024;
    JsHeap heap;
    static const std::regex before(R"(: START \w (\d+)kb => \w+Collection)");
    static const std::regex after(R"(=> (\d+)kb, p=[^\]]*END\])");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), before); it != std::sregex_iterator(); ++it)
        heap.largest_before = std::max(heap.largest_before, std::stod((*it)[1]) / 1024.0);
    for (auto it = std::sregex_iterator(log.begin(), log.end(), after); it != std::sregex_iterator(); ++it)
        if (const double kb = std::stod((*it)[1]); kb >= SMALL_HEAP_KB)
            heap.live_after.push_back(kb / 1024.0);
    return heap;
}

// A short name for a process of the app or the bare window.
std::string role_of(int pid, int root, const std::string& comm)
{
    if (pid == root)
        return "native";
    if (comm.find("WebProcess") != std::string::npos || comm.find("WebKitWebProces") != std::string::npos)
        return "web";
    if (comm.find("Network") != std::string::npos)
        return "network";
    return comm;
}

struct Figure {
    double cpu { 0 }; // % of one core
    double pss { 0 }; // MiB
    std::map<std::string, double> cpu_by_role;
    std::map<std::string, double> pss_by_role;
    std::map<std::string, Kinds> kinds_by_role;
};

Kinds kinds_of(const Figure& figure, const std::string& role)
{
    const auto it = figure.kinds_by_role.find(role);
    return it == figure.kinds_by_role.end() ? Kinds {} : it->second;
}

// Memory the app's processes wrote and hold alone, in MiB: unlike PSS, it does not
// move when another program starts or stops sharing WebKit's libraries.
double written_mib(const Figure& figure)
{
    double total = 0;
    for (const auto& [role, kinds] : figure.kinds_by_role)
        if (const auto it = kinds.find("written"); it != kinds.end())
            total += it->second;
    return total;
}

// Copies each process's smaps to TALLOMER_BENCH_SMAPS/<label>-<role>-<pid>.smaps, when set.
void keep_smaps(int root, const std::string& label)
{
    const char* keep = std::getenv("TALLOMER_BENCH_SMAPS");
    if (!keep || !*keep)
        return;
    std::error_code ignored;
    fs::create_directories(keep, ignored);
    for (const auto& [pid, stat] : process_tree(root))
        std::ofstream(
            fs::path(keep) / (label + "-" + role_of(pid, root, stat.comm) + "-" + std::to_string(pid) + ".smaps"))
            << read_text("/proc/" + std::to_string(pid) + "/smaps");
}

// CPU over `window` and PSS at its end, summed over the process tree of `root`.
Figure measure(int root, std::chrono::seconds window)
{
    const long hz = sysconf(_SC_CLK_TCK);
    const auto before = process_tree(root);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const auto after = process_tree(root);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Figure figure;
    for (const auto& [pid, stat] : after) {
        const auto was = before.find(pid);
        const long long used = stat.ticks - (was == before.end() ? 0 : was->second.ticks);
        const double percent = 100.0 * used / hz / seconds;
        const Kinds kinds = pss_by_mapping(pid);
        const double pss = total_pss(kinds);
        const std::string role = role_of(pid, root, stat.comm);
        figure.cpu += percent;
        figure.pss += pss;
        figure.cpu_by_role[role] += percent;
        figure.pss_by_role[role] += pss;
        for (const auto& [kind, mib] : kinds)
            figure.kinds_by_role[role][kind] += mib;
    }
    return figure;
}

std::string fixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string breakdown(const std::map<std::string, double>& parts, int digits)
{
    std::string text;
    for (const auto& [role, value] : parts)
        text += (text.empty() ? "" : ", ") + role + " " + fixed(value, digits);
    return text;
}

// "45, 46, 47": whole MiB.
std::string breakdown(const std::vector<double>& values)
{
    std::string text;
    for (double value : values)
        text += (text.empty() ? "" : ", ") + fixed(value, 0);
    return text;
}

// ---- the desktop --------------------------------------------------------------

// The X window id of the client window titled `title`.
std::optional<unsigned long> window_id(const std::string& title)
{
    const std::string out = tallomer::testing::run_command("xwininfo -name '" + title + "' 2>/dev/null");
    std::smatch match;
    static const std::regex id(R"(Window id: (0x[0-9a-f]+))");
    if (!std::regex_search(out, match, id))
        return std::nullopt;
    return std::stoul(match[1], nullptr, 16);
}

// Iconifies (true) or restores (false) a client window through the window manager.
bool set_minimised(const std::string& title, bool minimised)
{
    const auto id = window_id(title);
    if (!id)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    if (minimised)
        XIconifyWindow(display, *id, DefaultScreen(display));
    else
        XMapRaised(display, *id);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// Gives the client window titled `title` the focus through the window manager, as a click on it would.
bool activate(const std::string& title)
{
    const auto id = window_id(title);
    if (!id)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = *id;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: the user's own choice
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// A nudge of the pointer through XTest, which the X server counts as input: a
// user at work, so the idle watchdog leaves the timer running.
void nudge_pointer()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XTestFakeRelativeMotionEvent(display, 1, 0, CurrentTime);
    XTestFakeRelativeMotionEvent(display, -1, 0, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

bool window_viewable(const std::string& title)
{
    const auto id = window_id(title);
    if (!id)
        return false;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", *id);
    return tallomer::testing::run_command(std::string("xwininfo -id ") + hex + " 2>/dev/null").find("IsViewable")
        != std::string::npos;
}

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

// ---- nudge popups (a child run: GTK starts once per process) ------------------

int nudge_child()
{
    using namespace session::nudge_popup;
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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// ---- tick and drain ------------------------------------------------------------

double cpu_ms_self_and_children()
{
    rusage self {}, children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

// CPU of one foreground probe (the work of a tracking tick), with whatever it spawns.
double tick_cpu_ms(int ticks)
{
    auto platform = platform::linux_platform();
    (void)commands::window_tracker::get_foreground(*platform);
    const double before = cpu_ms_self_and_children();
    for (int i = 0; i < ticks; ++i)
        (void)commands::window_tracker::get_foreground(*platform);
    return (cpu_ms_self_and_children() - before) / ticks;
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

struct Drain {
    double insert_ms_per_row { 0 };
    double seconds { 0 };
    std::size_t left { 0 };
    std::size_t requests { 0 };
    std::size_t connections { 0 };
    double service_cpu_s { 0 };
};

int fake_service_pid()
{
    for (const auto& [pid, stat] : process_tree(getpid()))
        if (stat.comm == "node")
            return pid;
    return 0;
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
    session::activity_sync::SyncEnv env;
    env.api_base = fake.api_base();
    env.log = [](runtime::log::Level, std::string_view) {};
    const int service = fake_service_pid();
    const auto service_before = service ? proc_stat(service) : std::nullopt;
    started = std::chrono::steady_clock::now();
    session::activity_sync::sync_all(env, (*app)->file_name(), "ws_acme", *token);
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

// The main script's size, as the page loads it.
std::optional<std::uintmax_t> main_script_bytes()
{
    const fs::path dist = fs::path(TALLOMER_SOURCE_DIR) / "web" / "dist";
    const std::string index = read_text(dist / "index.html");
    std::smatch match;
    static const std::regex script(R"re(<script[^>]*type="module"[^>]*src="/?([^"]+\.js)")re");
    if (!std::regex_search(index, match, script))
        return std::nullopt;
    std::error_code error;
    const auto size = fs::file_size(dist / match[1].str(), error);
    return error ? std::nullopt : std::optional(size);
}

// ---- report --------------------------------------------------------------------

struct Row {
    std::string what;
    std::string app;
    std::string bare;
    std::string ratio;
    std::string target;
    std::string detail;
};

void print_table(const std::vector<Row>& rows)
{
    std::cout << "\n| figure | Tallomer | bare WebKitGTK window | ratio | target | where it goes |\n"
              << "|---|---|---|---|---|---|\n";
    for (const auto& row : rows)
        std::cout << "| " << row.what << " | " << row.app << " | " << row.bare << " | " << row.ratio << " | "
                  << row.target << " | " << row.detail << " |\n";
    std::cout << std::endl;
}

std::string ratio(double app, double bare)
{
    return bare > 0 ? fixed(app / bare, 2) + "×" : "–";
}

std::string met(bool ok)
{
    return ok ? " (met)" : " (MISSED)";
}

void state_rows(std::vector<Row>& rows, const std::string& state, const Figure& app, const Figure& bare,
    std::optional<double> cpu_target, const std::string& cpu_target_text)
{
    const bool cpu_ok = !cpu_target || app.cpu <= *cpu_target;
    rows.push_back({ state + ": CPU %", fixed(app.cpu, 2), fixed(bare.cpu, 2), ratio(app.cpu, bare.cpu),
        cpu_target_text + (cpu_target ? met(cpu_ok) : ""), breakdown(app.cpu_by_role, 2) });
    rows.push_back({ state + ": PSS MiB", fixed(app.pss), fixed(bare.pss), ratio(app.pss, bare.pss),
        "≤ 1.5× bare" + met(app.pss <= 1.5 * bare.pss), breakdown(app.pss_by_role, 1) });
    // Process by process against the bare window's, with the kinds of mapping each holds.
    std::set<std::string> roles;
    for (const auto* figure : { &app, &bare })
        for (const auto& [role, pss] : figure->pss_by_role)
            roles.insert(role);
    const auto part = [](const Figure& figure, const std::string& role) {
        return figure.pss_by_role.contains(role) ? figure.pss_by_role.at(role) : 0.0;
    };
    // Written memory first: shared libraries' PSS moves with what else runs on the machine.
    const auto kinds = [](const Figure& figure, const std::string& role) {
        if (!figure.kinds_by_role.contains(role))
            return std::string("–");
        const Kinds kinds = kinds_of(figure, role);
        return "written " + fixed(kinds.contains("written") ? kinds.at("written") : 0.0) + "; " + largest_kinds(kinds);
    };
    for (const auto& role : roles)
        rows.push_back({ state + ": " + role + " PSS MiB", fixed(part(app, role)), fixed(part(bare, role)),
            ratio(part(app, role), part(bare, role)), "–",
            "app: " + kinds(app, role) + "; bare: " + kinds(bare, role) });
}

// The desktop states of the app and the bare window, each measured in its own window of time.
struct States {
    double bare_map_ms { 0 };
    Figure bare_visible, bare_minimised;
    std::optional<double> fcp_ms;
    std::string fcp_source;
    Figure sign_in, idle, tracking_visible, tracking_unfocused, tracking_minimised, long_run;
    double long_start_pss { 0 }, long_start_written { 0 };
    // Written memory each minute of the long run; a collection makes it a sawtooth.
    std::vector<double> long_written;
    std::string growth_by_role;
    JsHeap tracking_js_heap;
};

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

// Whether TALLOMER_BENCH_ONLY (a comma list of states, nudge, tick, drain) leaves `part` in.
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
