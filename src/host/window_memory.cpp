/*
 * Keeps one height per window label in a JSON file and works out the height to open at.
 * remember_height rewrites the whole file around one changed entry, and remembered_height reads
 * that entry back, giving none when it is unusable. opening_height touches no file; it only
 * combines the values it is given.
 */
#include "host/window_memory.h"

#include "runtime/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace host {

namespace {

nlohmann::json read_all(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        return nlohmann::json::object();
    // With exceptions off, broken JSON yields a discarded value, which is not an object and so
    // counts as empty.
    auto parsed = nlohmann::json::parse(in, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

}

std::optional<double> remembered_height(const std::filesystem::path& file, std::string_view label)
{
    const auto all = read_all(file);
    const auto entry = all.find(label);
    if (entry == all.end() || !entry->is_object())
        return std::nullopt;
    const auto height = entry->find("height");
    if (height == entry->end() || !height->is_number())
        return std::nullopt;
    const double value = height->get<double>();
    if (!std::isfinite(value) || value < 1)
        return std::nullopt;
    return value;
}

Status remember_height(const std::filesystem::path& file, std::string_view label, double height)
{
    auto all = read_all(file);
    all[std::string(label)] = nlohmann::json { { "height", height } };
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    if (auto written = runtime::files::write_atomically(file, all.dump()); !written)
        return std::unexpected("cannot keep the window's height in " + file.string() + ": " + written.error().reason());
    return {};
}

double opening_height(double configured, std::optional<double> remembered, std::optional<double> min_height,
    std::optional<double> work_area_height)
{
    if (!remembered)
        return configured;
    double height = *remembered;
    if (work_area_height && *work_area_height > 0)
        height = std::min(height, *work_area_height);
    // The minimum is applied last and wins a conflict: remembered 900, work area 700 and minimum
    // 750 give 750.
    if (min_height)
        height = std::max(height, *min_height);
    return height;
}

}
