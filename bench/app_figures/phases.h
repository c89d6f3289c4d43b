#pragma once
// The scenario the real app goes through beside the bare window: start-up,
// tracking with each clock design, and the desktop states from the sign-in
// screen to the long tracking run; each turned into rows of the table.

#include "app_process.h"
#include "fake_service.h"
#include "proc.h"
#include "report.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tallomer::bench {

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

States measure_states(const std::string& binary, tallomer::testing::FakeService& fake,
    const tallomer::testing::TempDir& home, std::chrono::seconds window, long long_minutes);

void state_table(std::vector<Row>& table, const States& s, long long_minutes);

// Tracking with each clock design in turn, the window focused and then beside a focused other window.
void design_rows(std::vector<Row>& table, const std::string& binary, tallomer::testing::FakeService& fake,
    std::chrono::seconds window);

// Signed out, a fresh data folder each time; the bare window alternates with the app.
void startup_rows(std::vector<Row>& table, const std::string& binary, tallomer::testing::FakeService& fake);

}
