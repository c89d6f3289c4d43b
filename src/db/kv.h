#pragma once
// The key-value files: one small file "kv-{key}.json" per key in the
// application data directory, through which the web interface keeps copies of
// some of its local data. The text is stored as given and never parsed here.
//
// Every write replaces the file in one step (a temporary file in the same
// directory, renamed over the old one), so a crash leaves either the old or the
// new record, never half of one. Writers of these files in this process hold
// file_lock(): kv_write does, and so must any read-modify-write of a record
// (the daily-ledger credit), so that no update is lost between its read and
// its write.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace db::kv {

// The longest key: "kv-{key}.json" and the temporary file ".kv-{key}.json.XXXXXX"
// written beside it must fit the 255 bytes a file name has on Linux.
inline constexpr std::size_t MAX_KEY_BYTES = 255 - 8 - 3 - 5;

// The lock every writer of a key-value file in this process holds.
std::mutex& file_lock();

// A non-empty key of A-Z, a-z, 0-9, "_" and "-" only, at most MAX_KEY_BYTES long.
bool valid_key(std::string_view key);

// The file of `key` in `data_dir`; creates the directory when it is missing.
// Fails with "invalid key", or with the system's text when the directory
// cannot be created.
std::expected<std::filesystem::path, std::string> kv_path(const std::filesystem::path& data_dir, std::string_view key);

// The stored text; none when the file is missing or not UTF-8. Fails on a bad
// key, an unusable directory, or a file that cannot be read (a directory in
// its place, an I/O error): the page must not take a failure for "nothing stored".
std::expected<std::optional<std::string>, std::string> kv_read(
    const std::filesystem::path& data_dir, std::string_view key);

// Stores `value` as the whole content of the key's file, under file_lock().
std::expected<void, std::string> kv_write(
    const std::filesystem::path& data_dir, std::string_view key, std::string_view value);

// The whole file as text; none when it is missing or not UTF-8; the system's
// error text when it cannot be read.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& path);
// The same with a read failure counted as none, for records that start afresh then.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Replaces `path` with `text` through a temporary file in the same directory
// that is flushed to disk and renamed over it. Takes no lock: the caller holds
// file_lock(). Fails with the system's error text; the old file is then intact.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view text);

}
