/*
 * Turns measured figures into the text cells of a Markdown table and prints it to standard output.
 * figure_rows and cpu_target_row build the rows from an app figure and a bare one, sharing
 * breakdown, ratio and met for the wording of their cells. Nothing is kept between calls: rows
 * gather in the caller's vector, and print_table writes them in that order.
 */
#include "report.h"

#include "common.h"

#include <iostream>
#include <set>

namespace tallomer::bench {

// The map's own order decides the sequence, so roles come sorted by name whatever their values; an
// empty map gives an empty string.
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

// Cells go out as they stand, so their text must hold no pipe and no line break, or the Markdown
// row would split.
void print_table(const std::string& heading, const std::vector<Row>& rows)
{
    std::cout << "\n"
              << heading << "\n\n| figure | Tallomer | bare WebKitGTK window | ratio | target | where it goes |\n"
              << "|---|---|---|---|---|---|\n";
    for (const auto& row : rows)
        std::cout << "| " << row.what << " | " << row.app << " | " << row.bare << " | " << row.ratio << " | "
                  << row.target << " | " << row.detail << " |\n";
    std::cout << std::endl;
}

// A bare figure of zero gives the dash instead of a division by zero; 150 against 100 gives
// "1.50×".
std::string ratio(double app, double bare)
{
    return bare > 0 ? fixed(app / bare, 2) + "×" : "–";
}

std::string met(bool ok)
{
    return ok ? " (met)" : " (MISSED)";
}

void figure_rows(std::vector<Row>& rows, const std::string& state, const Figure& app, const Figure& bare)
{
    rows.push_back({ state + ": CPU %", fixed(app.cpu, 2), fixed(bare.cpu, 2), ratio(app.cpu, bare.cpu), "–",
        breakdown(app.cpu_by_role, 2) });
    rows.push_back({ state + ": PSS MiB", fixed(app.pss), fixed(bare.pss), ratio(app.pss, bare.pss),
        "≤ 1.5× bare" + met(app.pss <= 1.5 * bare.pss), breakdown(app.pss_by_role, 1) });
    // Process by process against the bare window's, with the kinds of mapping each holds.
    std::set<std::string> roles;
    // The union of both sides' roles gives a row to a process that only one of them has; part then
    // counts it as 0 on the other side.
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
        // largest_kinds leaves out kinds under 1 MiB here, so the listed parts can add up to less
        // than the row's PSS.
        return "written " + fixed(kinds.contains("written") ? kinds.at("written") : 0.0) + "; " + largest_kinds(kinds);
    };
    for (const auto& role : roles)
        rows.push_back({ state + ": " + role + " PSS MiB", fixed(part(app, role)), fixed(part(bare, role)),
            ratio(part(app, role), part(bare, role)), "–",
            "app: " + kinds(app, role) + "; bare: " + kinds(bare, role) });
}

double total_cpu(const Figure& figure)
{
    return figure.cpu;
}

double ui_cpu(const Figure& figure)
{
    const auto it = figure.cpu_by_role.find("native");
    return it == figure.cpu_by_role.end() ? 0.0 : it->second;
}

Row cpu_target_row(const std::string& what, const Checked& app, const Figure& bare, double target,
    const std::string& target_text, double (*pick)(const Figure&))
{
    const double bare_cpu = pick(bare);
    // A bare window that used no clock tick in its windows used less than one: the ratio is at least this.
    const bool below_tick = bare_cpu <= 0 && bare.tick_percent > 0;
    const std::string bare_text = below_tick ? "< " + fixed(bare.tick_percent, 2) : fixed(bare_cpu, 2);
    if (!app.figure)
        return { what, "not measured", bare_text, "–", target_text, app.state };
    const double cpu = pick(*app.figure);
    std::string windows;
    for (double one : app.figure->cpu_windows)
        windows += (windows.empty() ? "" : ", ") + fixed(one, 2);
    const std::string detail = "page: " + app.state + "; " + breakdown(app.figure->cpu_by_role, 2)
        + (app.figure->cpu_windows.size() > 1
                ? "; mean of " + std::to_string(app.figure->cpu_windows.size()) + " windows (" + windows + ")"
                : "");
    // With a tick of 0.05 % and the app at 0.40 %, the cells read "< 0.05" and "> 8.00×". Only the
    // app's own CPU decides the verdict, never this ratio.
    const std::string times = below_tick ? "> " + ratio(cpu, bare.tick_percent) : ratio(cpu, bare_cpu);
    return { what, fixed(cpu, 2), bare_text, times, target_text + met(cpu <= target), detail };
}

}
