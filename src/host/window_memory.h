#pragma once
// The height a window's page last set, kept between runs so that the window
// opens at it instead of moving there after its first paint.

#include "host/types.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace host {

// The height remembered for the window `label` in `file`, in logical points;
// none when the file, its entry or a usable number is missing.
std::optional<double> remembered_height(const std::filesystem::path& file, std::string_view label);

// Records `height` for `label` in `file`, keeping the other windows' entries.
Status remember_height(const std::filesystem::path& file, std::string_view label, double height);

// The height a window opens at: the remembered one, kept within its minimum and
// the screen's work area (a smaller screen than last time), else the configured one.
double opening_height(double configured, std::optional<double> remembered, std::optional<double> min_height,
    std::optional<double> work_area_height);

}
