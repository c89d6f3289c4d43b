#include "app/data_dir.h"

#include <system_error>

namespace app {

void migrate_older_data_dir(const std::filesystem::path& data_dir)
{
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(data_dir, ec)) || ec == std::errc::permission_denied)
        return; // it exists (or exists as a link): nothing to move
    const auto parent = data_dir.parent_path();
    if (parent.empty())
        return;
    for (const char* name : OLDER_DATA_DIRS) {
        const auto older = parent / name;
        if (std::filesystem::exists(std::filesystem::symlink_status(older, ec))) {
            std::filesystem::rename(older, data_dir, ec);
            return;
        }
    }
}

}
