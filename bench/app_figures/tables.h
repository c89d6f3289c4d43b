#pragma once
// The measured phases as rows: the figures with targets, each with its ratio to
// the bare window and the state the page reported, and the details of where
// the CPU and memory go.

#include "phases.h"
#include "report.h"

#include <optional>
#include <string>
#include <vector>

namespace tallomer::bench {

struct Tables {
    std::vector<Row> targets;
    std::vector<Row> details;
};

void startup_rows(Tables& tables, const Startup& startup);
void design_rows(Tables& tables, const std::vector<Design>& designs, const Bare& bare);
void state_rows(Tables& tables, const States& states, const Bare& bare, long long_minutes);
void nudge_rows(Tables& tables, const std::vector<double>& ready_ms);

// The scripts fetched before the first paint, as the page reported them, or else what the built page's index
// loads with its static imports (which leaves out modules imported on demand before the paint).
void script_rows(Tables& tables, const std::optional<Startup>& startup);

}
