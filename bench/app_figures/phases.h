#pragma once
// The scenario the real app goes through beside the bare window: start-up,
// tracking with each clock design, and the desktop states from the sign-in
// screen to the long tracking run. Each state is measured only once the page
// has reported that it shows it (screen.h); tables.h turns the results into rows.

#include "app_process.h"
#include "fake_service.h"
#include "proc.h"
#include "report.h"
#include "scripts.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tallomer::bench {

// How long and how often each figure is measured.
struct Plan {
    std::chrono::seconds window { 10 }; // one CPU window
    int windows { 3 }; // windows per state, their mean the figure
    long long_minutes { 10 }; // the long tracking phase
    int starts { 5 }; // fresh starts for the start-up figure
};

// The minimised figures are a tenth of a percent: fewer windows would leave them to a few clock ticks.
constexpr int MINIMISED_WINDOWS = 3;

// The bare WebKitGTK window: exec → map, visible and minimised.
struct Bare {
    double map_ms { 0 };
    Figure visible, minimised;
};

Bare measure_bare(const tallomer::testing::TempDir& home, const Plan& plan);

// Median exec → first contentful paint of fresh signed-out starts against the bare window's exec → map,
// and the scripts the page had asked for by its first paint.
struct Startup {
    std::vector<double> maps, paints;
    std::optional<FirstPaintScripts> scripts; // none when the page reported none
};

Startup measure_startup(const std::string& binary, tallomer::testing::FakeService& fake, const Plan& plan);

// Tracking with one clock design, its window focused and then beside a focused other window.
struct Design {
    std::string id, label;
    Checked focused, unfocused;
};

std::vector<Design> measure_designs(const std::string& binary, tallomer::testing::FakeService& fake, const Plan& plan);

// The desktop states of the app, from the sign-in screen to the long tracking run.
struct States {
    std::optional<double> fcp_ms;
    std::string fcp_source;
    Checked sign_in, idle, tracking_visible, tracking_minimised;
    Checked long_run;
    double long_start_pss { 0 }, long_start_written { 0 };
    // Written memory each minute of the long run; a collection makes it a sawtooth.
    std::vector<double> long_written;
    std::string growth_by_role;
    JsHeap tracking_js_heap;
};

States measure_states(const std::string& binary, tallomer::testing::FakeService& fake,
    const tallomer::testing::TempDir& home, const Plan& plan);

}
