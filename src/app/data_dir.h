#pragma once

#include <filesystem>

namespace app {

// Directory names that earlier releases kept their data under, oldest last.
inline constexpr const char* OLDER_DATA_DIRS[] = { "com.wrenfold.hourlooms", "com.hourlooms.app" };

// When `data_dir` does not exist yet, moves the first older data directory
// found beside it into its place with one rename. Failures are ignored: a
// fresh directory is made later.
void migrate_older_data_dir(const std::filesystem::path& data_dir);

}
