/*
 * Bind-mounts a folder over itself, then flips that mount between read-only and writable; the
 * object owns the mount and detaches it when destroyed.
 */
#include "read_only_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <utility>

namespace tallomer::testing {

namespace {

std::string failure(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}

ReadOnlySpell::ReadOnlySpell(std::filesystem::path folder)
    : m_folder(std::move(folder))
    , m_mounted(true)
{
}

// The source gives up the mount, so its destructor does not detach what the new object now holds.
ReadOnlySpell::ReadOnlySpell(ReadOnlySpell&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_mounted(std::exchange(other.m_mounted, false))
{
}

std::expected<ReadOnlySpell, std::string> ReadOnlySpell::begin(const std::filesystem::path& folder)
{
    const char* path = folder.c_str();
    if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0)
        return std::unexpected(failure("cannot bind " + folder.string()));
    // Owns the mount before the remount is tried, so a failure there still detaches it on return.
    ReadOnlySpell spell(folder);
    // A separate call, because Linux ignores MS_RDONLY while creating a bind mount.
    if (::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::unexpected(failure("cannot make " + folder.string() + " read-only"));
    return spell;
}

std::expected<void, std::string> ReadOnlySpell::writable()
{
    // Omitting MS_RDONLY clears it; m_mounted stays true, so the destructor still detaches.
    if (m_mounted && ::mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
        return std::unexpected(failure("cannot make " + m_folder.string() + " writable"));
    return {};
}

ReadOnlySpell::~ReadOnlySpell()
{
    // Lazily: files opened through the mount may still be open.
    if (m_mounted)
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

}
