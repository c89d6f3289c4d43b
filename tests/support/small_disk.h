#pragma once
// A folder on a disk of its own, small enough to fill: a tmpfs of a few
// megabytes mounted over the folder, that a filler file fills to the last byte
// for a spell and frees again. Needs the right to mount (root in the test
// container); tests skip without it.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace tallomer::testing {

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` over `folder` (created when missing).
    static std::expected<SmallDisk, std::string> mount(const std::filesystem::path& folder, std::size_t bytes);
    SmallDisk(SmallDisk&& other) noexcept;
    SmallDisk& operator=(SmallDisk&&) = delete;
    // Unmounts, lazily: files opened on it may still be open.
    ~SmallDisk();

    // Writes the filler until the disk has no byte left.
    std::expected<void, std::string> fill();
    // Removes the filler: the space is free again.
    std::expected<void, std::string> free();

private:
    explicit SmallDisk(std::filesystem::path folder);
    std::filesystem::path filler() const;

    std::filesystem::path m_folder;
    bool m_mounted { false };
};

}
