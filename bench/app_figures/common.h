#pragma once
// Small helpers every part of the figures run uses: the environment, the clock,
// files, numbers as text and the exit of a harness that cannot measure.

#include <filesystem>
#include <string>
#include <vector>

namespace tallomer::bench {

// A positive number from the environment variable `name`, or `fallback`.
long env_number(const char* name, long fallback);

double now_epoch_ms();

// Prints why and exits 1: the harness cannot measure.
[[noreturn]] void harness_broken(const std::string& why);

std::string read_text(const std::filesystem::path& file);

// `value` with `digits` decimals.
std::string fixed(double value, int digits = 1);

double median(std::vector<double> values);

}
