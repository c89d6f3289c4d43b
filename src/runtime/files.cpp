#include "runtime/files.h"

#include "runtime/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace runtime::files {

std::string WriteError::reason() const
{
    return std::error_code(code, std::generic_category()).message();
}

std::expected<void, WriteError> write_atomically(
    const std::filesystem::path& target, std::string_view bytes, const WriteOptions& options)
{
    using Step = WriteError::Step;
    // Beside the target: rename() is atomic only within one file system.
    std::string temp
        = (target.parent_path() / ("." + target.filename().string() + std::string(options.temp_tag) + "XXXXXX"))
              .string();
    UniqueFd fd(::mkstemp(temp.data()));
    if (fd.get() < 0)
        return std::unexpected(WriteError { Step::Create, errno });
    auto fail = [&](Step step) -> std::expected<void, WriteError> {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(WriteError { step, code });
    };

    if (::fchmod(fd.get(), options.mode) != 0)
        return fail(Step::Mode);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(Step::Write);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0)
        return fail(Step::Flush);
    // A delayed write error surfaces at close.
    if (!fd.close_checked())
        return fail(Step::Write);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail(Step::Rename);

    // Make the rename itself survive a power loss; failing here changes nothing we can undo.
    UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        (void)::fsync(dir.get());
    return {};
}

}
