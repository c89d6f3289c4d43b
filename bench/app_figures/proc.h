#pragma once
// What the processes use, from /proc: CPU ticks over a window, PSS and written
// memory (Private_Dirty) by kind of mapping, summed over a process tree and
// split by role (native, web, network).

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallomer::bench {

struct ProcStat {
    std::string comm;
    int ppid { 0 };
    // utime + stime + cutime + cstime: the process and the children it reaped.
    long long ticks { 0 };
};

std::optional<ProcStat> proc_stat(int pid);

// The process and all its descendants, with their stats.
std::map<int, ProcStat> process_tree(int root);

using Kinds = std::map<std::string, double>;

// The kinds of at least `floor` MiB, largest first: "anon 120.3, WebKit libs 33.0, …".
std::string largest_kinds(const Kinds& kinds, double floor = 1.0);

// The kinds that moved by at least 0.5 MiB from `before` to `after`.
std::string mapping_growth(const Kinds& before, const Kinds& after);

// The page's JavaScript heap over a run, from JavaScriptCore's JSC_logGC=1 lines in the app's
// standard error: what each collection left and the most one found. Empty without such lines.
struct JsHeap {
    std::vector<double> live_after; // MiB
    double largest_before { 0 }; // MiB
};

JsHeap js_heap(const std::string& log);

struct Figure {
    double cpu { 0 }; // % of one core
    double pss { 0 }; // MiB
    std::map<std::string, double> cpu_by_role;
    std::map<std::string, double> pss_by_role;
    std::map<std::string, Kinds> kinds_by_role;
    std::vector<double> cpu_windows; // each window's CPU, when there were several
    double tick_percent { 0 }; // one clock tick over the whole time measured: the finest step of `cpu`
};

Kinds kinds_of(const Figure& figure, const std::string& role);

// Memory the app's processes wrote and hold alone, in MiB: unlike PSS, it does not
// move when another program starts or stops sharing WebKit's libraries.
double written_mib(const Figure& figure);

// Copies each process's smaps to TALLOMER_BENCH_SMAPS/<label>-<role>-<pid>.smaps, when set.
void keep_smaps(int root, const std::string& label);

// CPU over `window` and PSS at its end, summed over the process tree of `root`.
Figure measure(int root, std::chrono::seconds window);

// CPU as the mean of `count` windows back to back, each kept in cpu_windows; PSS at the end.
Figure measure(int root, std::chrono::seconds window, int count);

}
