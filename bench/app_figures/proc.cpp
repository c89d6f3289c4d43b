#include "proc.h"

#include "common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tallomer::bench {

namespace {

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

}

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

// The kinds of at least `floor` MiB, largest first: "anon 120.3, WebKit libs 33.0, …".
std::string largest_kinds(const Kinds& kinds, double floor)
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
    figure.tick_percent = seconds > 0 ? 100.0 / hz / seconds : 0;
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

Figure measure(int root, std::chrono::seconds window, int count)
{
    std::vector<Figure> windows;
    for (int i = 0; i < std::max(count, 1); ++i)
        windows.push_back(measure(root, window));
    Figure mean = windows.back();
    mean.cpu = 0;
    mean.cpu_by_role.clear();
    mean.tick_percent = windows.back().tick_percent / windows.size();
    for (const auto& one : windows) {
        mean.cpu += one.cpu / windows.size();
        mean.cpu_windows.push_back(one.cpu);
        for (const auto& [role, cpu] : one.cpu_by_role)
            mean.cpu_by_role[role] += cpu / windows.size();
    }
    return mean;
}

}
