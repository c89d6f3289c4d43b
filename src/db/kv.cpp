/*
 * Maps each key to one file in the data directory and reads or replaces that file as a whole.
 * kv_read and kv_write both go through kv_path, so a key is checked before it becomes part of a
 * path. Reads take no lock and count on the replacement being a single rename, while kv_write
 * holds file_lock() around its write.
 */
#include "db/kv.h"

#include "runtime/files.h"
#include "runtime/unique_fd.h"

#include "runtime/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace db::kv {

namespace {

std::string os_error(int code)
{
    return std::error_code(code, std::generic_category()).message();
}

}

std::mutex& file_lock()
{
    // One mutex serves the files of all keys. It is not recursive, so code that already holds it
    // must call write_file_atomically, as kv_write would lock it again.
    static std::mutex lock;
    return lock;
}

bool valid_key(std::string_view key)
{
    if (key.empty() || key.size() > MAX_KEY_BYTES)
        return false;
    for (char c : key) {
        // Neither "/" nor "." passes, so a key cannot name a file outside the data directory.
        const bool ok
            = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::expected<std::filesystem::path, std::string> kv_path(const std::filesystem::path& data_dir, std::string_view key)
{
    if (!valid_key(key))
        return std::unexpected("invalid key");
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec)
        return std::unexpected(ec.message());
    return data_dir / ("kv-" + std::string(key) + ".json");
}

std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& path)
{
    runtime::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file counts as nothing stored; a refused permission, for example, stays
        // an error.
        if (errno == ENOENT)
            return std::nullopt;
        return std::unexpected(os_error(errno));
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        // A directory opens without complaint and fails only here.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // Checked on the whole text, since a character may straddle two reads of the buffer.
    if (!runtime::text::is_valid_utf8(bytes))
        return std::nullopt;
    return bytes;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path)
{
    return read_text(path).value_or(std::nullopt);
}

std::expected<std::optional<std::string>, std::string> kv_read(
    const std::filesystem::path& data_dir, std::string_view key)
{
    auto path = kv_path(data_dir, key);
    if (!path)
        return std::unexpected(path.error());
    return read_text(*path);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text)
{
    if (auto written = runtime::files::write_atomically(path, text); !written)
        return std::unexpected(written.error().reason());
    return {};
}

std::expected<void, std::string> kv_write(
    const std::filesystem::path& data_dir, std::string_view key, std::string_view value)
{
    auto path = kv_path(data_dir, key);
    if (!path)
        return std::unexpected(path.error());
    std::lock_guard lock(file_lock());
    return write_file_atomically(*path, value);
}

}
