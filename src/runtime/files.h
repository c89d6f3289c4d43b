#pragma once
// Replacing a file's content so that a crash leaves either the old or the new one.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace runtime::files {

struct WriteError {
    // Where the write stopped; the target is untouched and no temporary file is left.
    enum class Step { Create, Mode, Write, Flush, Rename };
    Step step { Step::Create };
    int code { 0 }; // errno
    // The system's text for `code`.
    std::string reason() const;
};

struct WriteOptions {
    // Permissions the new file gets (mkstemp's private 0600 otherwise).
    mode_t mode { 0644 };
    // Inserted before the random part of the temporary file's name, which is
    // hidden and beside the target: ".<name><tag>XXXXXX".
    std::string_view temp_tag { "." };
};

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and
// renames it over `target` (which it does not resolve: a symbolic link there
// is replaced, not followed), then flushes the folder so the rename lasts.
std::expected<void, WriteError> write_atomically(
    const std::filesystem::path& target, std::string_view bytes, const WriteOptions& options = {});

}
