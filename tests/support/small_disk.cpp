#include "small_disk.h"

#include "runtime/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tallomer::testing {

namespace {

std::string failure(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}

SmallDisk::SmallDisk(std::filesystem::path folder)
    : m_folder(std::move(folder))
    , m_mounted(true)
{
}

SmallDisk::SmallDisk(SmallDisk&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_mounted(std::exchange(other.m_mounted, false))
{
}

std::expected<SmallDisk, std::string> SmallDisk::mount(const std::filesystem::path& folder, std::size_t bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::unexpected(failure("cannot mount a tmpfs on " + folder.string()));
    return SmallDisk(folder);
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

std::filesystem::path SmallDisk::filler() const
{
    return m_folder / ".filler";
}

std::expected<void, std::string> SmallDisk::fill()
{
    runtime::UniqueFd fd(::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return std::unexpected(failure("cannot create " + filler().string()));
    // Large writes first, then smaller ones for the last partial pages.
    const std::vector<char> chunk(1 << 16, 'f');
    for (std::size_t size = chunk.size(); size > 0; size /= 2) {
        while (true) {
            const auto written = ::write(fd.get(), chunk.data(), size);
            if (written > 0)
                continue;
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno != ENOSPC)
                return std::unexpected(failure("cannot fill " + m_folder.string()));
            break;
        }
    }
    return {};
}

std::expected<void, std::string> SmallDisk::free()
{
    if (::unlink(filler().c_str()) != 0 && errno != ENOENT)
        return std::unexpected(failure("cannot remove " + filler().string()));
    return {};
}

}
