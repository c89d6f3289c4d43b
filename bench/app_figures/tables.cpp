/*
 * Chooses the rows of the report and the limits they are held to, from measurements the caller
 * hands in. The functions only append to the caller's Tables, so the order of calls is the order
 * of rows. A state whose Checked holds no figure still gets a row, with its reason in place of
 * numbers; a verdict is left out where there is nothing to judge. Script sizes are the exception
 * to the input: script_rows also reads them from the built page on disk.
 */
#include "tables.h"

#include "common.h"
#include "scripts.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace tallomer::bench {

namespace {

// Below this the long run is shorter than the sawtooth of the page's written memory (a collection
// about every five minutes), so a leak and a collection still to come look the same.
constexpr long SAWTOOTH_MINUTES = 10;

// The focused target of a design: the ones with sweeping hands may draw more.
double focused_target(const std::string& id)
{
    return id == "analog" || id == "dial" ? 5.0 : 3.0;
}

std::string percent_target(double target)
{
    // Limits under 1 keep a decimal: 0.5 gives "≤ 0.5 %", where whole digits would turn 0.1 into
    // "≤ 0 %"; 3.0 gives "≤ 3 %".
    return "≤ " + fixed(target, target < 1 ? 1 : 0) + " %";
}

// The CPU, PSS and per-process rows of a state, or one row saying why it was not measured.
void detail_rows(std::vector<Row>& rows, const std::string& state, const Checked& app, const Figure& bare)
{
    if (!app.figure) {
        rows.push_back({ state, "not measured", "–", "–", "–", app.state });
        return;
    }
    figure_rows(rows, state, *app.figure, bare);
}

}

void startup_rows(Tables& tables, const Startup& startup)
{
    const double map = median(startup.maps), paint = median(startup.paints);
    // The limit is relative: with a median map of 200 ms, a median paint of 380 ms shows 1.90× and
    // is met, since it stays within 400 ms. Medians keep one slow start among many from deciding
    // the result.
    tables.targets.push_back({ "exec → first contentful paint, median of " + std::to_string(startup.paints.size())
            + " starts, ms",
        fixed(paint, 0), fixed(map, 0) + " (exec → map)", ratio(paint, map), "≤ 2× bare" + met(paint <= 2 * map),
        "fresh data folder, signed out; each start: " + breakdown(startup.paints) + " vs " + breakdown(startup.maps) });
}

void design_rows(Tables& tables, const std::vector<Design>& designs, const Bare& bare)
{
    for (const auto& design : designs) {
        const double target = focused_target(design.id);
        tables.targets.push_back(cpu_target_row("tracking, " + design.label + ", focused: CPU %", design.focused,
            bare.visible, target, percent_target(target), total_cpu));
        // An unfocused window is still compared with the visible bare one, and its limit is 3 %
        // for every design, including those allowed 5 % when focused.
        tables.targets.push_back(cpu_target_row("tracking, " + design.label + ", unfocused: CPU %", design.unfocused,
            bare.visible, 3.0, percent_target(3.0), total_cpu));
        for (const auto& [how, checked] :
            { std::pair { "focused", &design.focused }, std::pair { "unfocused", &design.unfocused } }) {
            const std::string what = "tracking, " + design.label + ", " + how + ": PSS MiB";
            if (!checked->figure) {
                tables.details.push_back({ what, "not measured", "–", "–", "–", checked->state });
                continue;
            }
            const Figure& figure = *checked->figure;
            tables.details.push_back({ what, fixed(figure.pss), fixed(bare.visible.pss),
                ratio(figure.pss, bare.visible.pss), "≤ 1.5× bare" + met(figure.pss <= 1.5 * bare.visible.pss),
                "written " + fixed(written_mib(figure)) + " vs " + fixed(written_mib(bare.visible)) + " ("
                    + ratio(written_mib(figure), written_mib(bare.visible)) + "); "
                    + breakdown(figure.pss_by_role, 1) });
        }
    }
}

void state_rows(Tables& tables, const States& s, const Bare& bare, long long_minutes)
{
    tables.targets.push_back(
        cpu_target_row("sign-in screen, focused: CPU %", s.sign_in, bare.visible, 2.0, percent_target(2.0), total_cpu));
    // One minimised measurement is judged twice, by its native process alone and by the sum of its
    // processes, both against the bare window minimised as well, so that like is compared with
    // like.
    tables.targets.push_back(cpu_target_row("tracking, minimised: UI process CPU %", s.tracking_minimised,
        bare.minimised, 0.1, percent_target(0.1), ui_cpu));
    tables.targets.push_back(cpu_target_row(
        "tracking, minimised: total CPU %", s.tracking_minimised, bare.minimised, 0.5, percent_target(0.5), total_cpu));
    // Without a figure the row keeps the bare window's value and the limit but gets no verdict.
    if (s.tracking_visible.figure) {
        const double app = written_mib(*s.tracking_visible.figure), yardstick = written_mib(bare.visible);
        tables.targets.push_back({ "written memory while tracking, MiB", fixed(app), fixed(yardstick),
            ratio(app, yardstick), "≤ 1.5× bare" + met(app <= 1.5 * yardstick),
            "Private_Dirty of every process, tracking and focused; page: " + s.tracking_visible.state });
    } else
        tables.targets.push_back({ "written memory while tracking, MiB", "not measured",
            fixed(written_mib(bare.visible)), "–", "≤ 1.5× bare", s.tracking_visible.state });

    detail_rows(tables.details, "sign-in screen", s.sign_in, bare.visible);
    detail_rows(tables.details, "signed in, idle, focused", s.idle, bare.visible);
    detail_rows(tables.details, "tracking, focused", s.tracking_visible, bare.visible);
    detail_rows(tables.details, "tracking, minimised", s.tracking_minimised, bare.minimised);
    for (const auto* checked : { &s.idle, &s.tracking_visible })
        if (checked->figure)
            tables.details.push_back({ (checked == &s.idle ? "signed in, idle" : "tracking") + std::string(": page"),
                checked->state, "–", "–", "–", "what the page reported before and after the windows" });

    const std::string minutes = std::to_string(long_minutes) + " min";
    detail_rows(tables.details, "after " + minutes + " of tracking", s.long_run, bare.visible);
    if (s.long_run.figure) {
        const Figure& end = *s.long_run.figure;
        // A start of 0 counts as no growth, which avoids a division by zero. From 200 to 208 MiB
        // is 4.0 %, under the 5 % limit.
        const double growth = s.long_start_pss > 0 ? 100.0 * (end.pss - s.long_start_pss) / s.long_start_pss : 0;
        // The limit is stated for 30 minutes, so a shorter run shows its growth without a verdict;
        // a longer one is held to the same 5 %, not scaled by its length.
        tables.details.push_back({ "PSS growth over " + minutes + " of tracking",
            fixed(growth, 1) + " % (" + fixed(s.long_start_pss) + " → " + fixed(end.pss) + " MiB)", "–", "–",
            "< 5 % over 30 min" + (long_minutes >= 30 ? met(growth < 5) : std::string(" (not judged: shorter run)")),
            "by kind, MiB: " + s.growth_by_role });
        // Without samples the start value stands in for the end, so the growth reads 0.0 %.
        const double end_written = s.long_written.empty() ? s.long_start_written : s.long_written.back();
        const double written_growth
            = s.long_start_written > 0 ? 100.0 * (end_written - s.long_start_written) / s.long_start_written : 0;
        // No verdict here: the end point may fall anywhere in the sawtooth, so the comparison of
        // lows below judges leaks instead.
        tables.details.push_back({ "written memory growth over " + minutes + " of tracking",
            fixed(written_growth, 1) + " % (" + fixed(s.long_start_written) + " → " + fixed(end_written) + " MiB)", "–",
            "–", "–", "memory written and held alone; PSS also moves as other programs map WebKit's libraries" });
    }
    // A leak raises the lows; the JS collector's sawtooth only moves the end point. Telling them apart takes
    // several teeth.
    if (long_minutes < SAWTOOTH_MINUTES || s.long_written.size() < 10)
        tables.targets.push_back({ "written memory, leak or sawtooth", "cannot tell", "–", "–", "no leak",
            minutes
                + " of tracking is shorter than the written memory's sawtooth (a collection about every 5 min): "
                  "a leak and a collection still to come look the same; TALLOMER_BENCH_LONG_MINUTES="
                + std::to_string(SAWTOOTH_MINUTES) + " or more compares the lows" });
    else {
        // min_element is dereferenced, so the range must not be empty; the branch guarantees at
        // least 10 samples and thus a fifth of at least 2.
        const auto lowest = [](auto first, auto last) { return *std::min_element(first, last); };
        // Integer division drops the remainder: 32 samples give fifths of 6, so the first six are
        // compared with the last six and the 20 between are not looked at.
        const std::size_t fifth = s.long_written.size() / 5;
        const double early = lowest(s.long_written.begin(), s.long_written.begin() + fifth);
        const double late = lowest(s.long_written.end() - fifth, s.long_written.end());
        // Lows of 80 and 82 MiB make a rise of 2.5 %, which is met; a falling low makes it
        // negative and is met too.
        const double rise = 100.0 * (late - early) / early;
        tables.targets.push_back({ "written memory, lowest of the first vs the last fifth of " + minutes,
            fixed(rise, 1) + " % (" + fixed(early) + " → " + fixed(late) + " MiB)", "–", "–",
            "no leak: lows within 5 %" + met(rise < 5), "each minute, MiB: " + breakdown(s.long_written) });
    }
    // front and back need a non-empty list. js_heap records only collections that leave 1 MiB or
    // more, so the count is of those, while largest_before comes from every collection start it
    // matched.
    if (const auto& heap = s.tracking_js_heap; !heap.live_after.empty())
        tables.details.push_back({ "JS heap while tracking (JSC_logGC=1), MiB live after a collection",
            fixed(heap.live_after.front()) + " → " + fixed(heap.live_after.back()), "–", "–", "–",
            std::to_string(heap.live_after.size()) + " collections, live after each: " + breakdown(heap.live_after)
                + "; up to " + fixed(heap.largest_before) + " MiB before one: the rest was garbage" });
    if (s.fcp_ms)
        tables.details.push_back({ "exec → first contentful paint of the sign-in run, ms", fixed(*s.fcp_ms, 0), "–",
            "–", "–", s.fcp_source });
}

void nudge_rows(Tables& tables, const std::vector<double>& ready_ms)
{
    std::string list;
    for (double ms : ready_ms)
        list += (list.empty() ? "" : ", ") + fixed(ms, 0);
    // median is called only on a list with entries; when no nudge became ready, the limit stands
    // without a verdict.
    tables.targets.push_back(
        { "nudge creation → nudge_ready, median ms", ready_ms.empty() ? "none ready" : fixed(median(ready_ms), 0), "–",
            "–", "≤ 400 ms" + (ready_ms.empty() ? std::string() : met(median(ready_ms) <= 400)), list });
}

void script_rows(Tables& tables, const std::optional<Startup>& startup)
{
    // Built even when the page reported its scripts, because the detail text sets the static graph
    // beside that report.
    const auto graph = first_paint_scripts(fs::path(TALLOMER_SOURCE_DIR) / "web" / "dist");
    const std::string index_part = graph ? "index.html's entry alone " + std::to_string(graph->entry_bytes)
            + " B, with what it preloads and imports statically " + std::to_string(graph->bytes) + " B"
                                         : "no entry module in web/dist/index.html";
    const auto names = [](const FirstPaintScripts& scripts) {
        std::string text;
        for (const auto& file : scripts.files)
            text += (text.empty() ? "" : ", ") + fs::path(file).filename().string();
        return text;
    };
    // What the page asked for comes first, as it can include modules imported on demand; the
    // static graph is only a fallback. KB means 1000 bytes here, so the limit is 400000 bytes and
    // 409600 would miss it.
    if (startup && startup->scripts)
        tables.targets.push_back({ "scripts before the first paint, bytes", std::to_string(startup->scripts->bytes),
            "–", "–", "≤ 400 KB" + met(startup->scripts->bytes <= 400 * 1000),
            std::to_string(startup->scripts->files.size())
                + " files the page had asked for by its first paint, "
                  "with their static imports: "
                + names(*startup->scripts) + "; " + index_part });
    else if (graph)
        tables.targets.push_back({ "scripts before the first paint (index.html's static graph only), bytes",
            std::to_string(graph->bytes), "–", "–", "≤ 400 KB" + met(graph->bytes <= 400 * 1000),
            "the page reported no scripts (start-up not run): the modules it imports on demand before the paint are "
            "not counted; "
                + names(*graph) });
    else
        tables.targets.push_back(
            { "scripts before the first paint, bytes", "not measured", "–", "–", "≤ 400 KB", index_part });
}

}
