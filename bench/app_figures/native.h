#pragma once
// The parts measured without the app's window: nudge popups in a child run,
// the CPU of one foreground probe and the upload drain against the fake service.

#include "fake_service.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallomer::bench {

// Set in the environment of the child run that creates the nudge popups.
constexpr const char* NUDGE_CHILD_ENV = "TALLOMER_BENCH_NUDGE_CHILD";

// The child run: GTK starts once per process.
int nudge_child();

// Creation → ready of each nudge popup of a child run, ms.
std::vector<double> nudge_ready_times();

// CPU of one foreground probe (the work of a tracking tick), with whatever it spawns.
double tick_cpu_ms(int ticks);

struct Drain {
    double insert_ms_per_row { 0 };
    double seconds { 0 };
    std::size_t left { 0 };
    std::size_t requests { 0 };
    std::size_t connections { 0 };
    double service_cpu_s { 0 };
};

Drain drain(tallomer::testing::FakeService& fake, int rows);

}
