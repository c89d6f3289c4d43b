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

void print_table(const std::vector<Row>& rows);

// "native 1.20, web 0.80": each part with `digits` decimals.
std::string breakdown(const std::map<std::string, double>& parts, int digits);

// "45, 46, 47": whole MiB.
std::string breakdown(const std::vector<double>& values);

// "1.23×", or "–" without a bare figure.
std::string ratio(double app, double bare);

// " (met)" or " (MISSED)".
std::string met(bool ok);

// CPU and PSS of one state against the bare window's, then process by process.
void state_rows(std::vector<Row>& rows, const std::string& state, const Figure& app, const Figure& bare,
    std::optional<double> cpu_target, const std::string& cpu_target_text);

}
