#pragma once
// The table the run prints: one row per figure, with the bare window's figure,
// their ratio, the target and where it goes.

#include "proc.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallomer::bench {

struct Row {
    std::string what;
    std::string app;
    std::string bare;
    std::string ratio;
    std::string target;
    std::string detail;
};

// The table under a heading line.
void print_table(const std::string& heading, const std::vector<Row>& rows);

// A figure from a state the page has reported it is in, or why there is none.
struct Checked {
    std::optional<Figure> figure;
    std::string state; // what the page reported during the measurement, or why it was not measured
};

// A CPU row against a target, from `pick` of a checked figure and of the bare window's: "not measured" and why
// when the state was not reached, else the figure, the bare window's, their ratio and whether it met `target`.
Row cpu_target_row(const std::string& what, const Checked& app, const Figure& bare, double target,
    const std::string& target_text, double (*pick)(const Figure&));

// The total CPU of a figure, and that of its UI process alone.
double total_cpu(const Figure& figure);
double ui_cpu(const Figure& figure);

// "native 1.20, web 0.80": each part with `digits` decimals.
std::string breakdown(const std::map<std::string, double>& parts, int digits);

// "45, 46, 47": whole MiB.
std::string breakdown(const std::vector<double>& values);

// "1.23×", or "–" without a bare figure.
std::string ratio(double app, double bare);

// " (met)" or " (MISSED)".
std::string met(bool ok);

// CPU and PSS of one state against the bare window's, then process by process.
void figure_rows(std::vector<Row>& rows, const std::string& state, const Figure& app, const Figure& bare);

}
