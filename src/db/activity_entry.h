#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace db {

// One tracked interval of one foreground window: a row of `activity_entries`
// and, later, one element of an upload. Fields follow the table's columns in
// order. Times are RFC 3339 texts as written by runtime::to_rfc3339.
struct ActivityEntry {
    std::string id;
    std::string session_id;
    std::string task_id;
    std::string app_name;
    std::string window_title;
    std::string started_at;
    std::optional<std::string> ended_at;
    std::int64_t duration { 0 };
    bool is_productive { true };
    bool is_idle { false };
    // Compact JSON object with its keys in ascending order.
    std::optional<std::string> metadata_json;
    bool is_synced { false };
    std::string created_at;

    bool operator==(const ActivityEntry&) const = default;
};

}
