#include "report.h"

#include "common.h"

#include <iostream>
#include <set>

namespace tallomer::bench {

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

}
