// Putting a verified update in place of the installed binary, and starting it.

#include "host/updater/text.h"
#include "host/updater/updater.h"

#include "runtime/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host::updater {

using detail::split;

namespace {

std::string errno_text(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}

Result<std::filesystem::path> current_binary()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected("cannot find the running program: " + ec.message());
    // Once the file has been replaced the link names the old, unlinked one.
    std::string text = path.string();
    // For example, "/opt/app (deleted)" is cut to "/opt/app", the path where the replacement now
    // lies.
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted))
        text.resize(text.size() - deleted.size());
    return std::filesystem::path(text);
}

Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    std::error_code ec;
    // Resolving symbolic links first makes the rename replace the real file and not a link that
    // points to it. It also fails when the target does not exist, so this only ever replaces a
    // program already installed.
    const auto real_target = std::filesystem::canonical(target, ec);
    if (ec)
        return std::unexpected("the installed program " + target.string() + " cannot be found: " + ec.message());
    struct stat info { };
    if (::stat(real_target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::unexpected("the installed program " + real_target.string() + " is not a regular file");

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type:
    // 0100755 becomes 0755. Without the mode the new file might not be executable.
    auto written
        = runtime::files::write_atomically(real_target, text, { .mode = info.st_mode & 07777, .temp_tag = ".update-" });
    if (written)
        return {};
    using Step = runtime::files::WriteError::Step;
    const auto what = [&]() -> std::string {
        switch (written.error().step) {
        case Step::Create:
            return "cannot write beside " + real_target.string();
        case Step::Mode:
            return "cannot set the update's permissions";
        case Step::Write:
            return "cannot write the update";
        case Step::Flush:
            return "cannot flush the update to disk";
        case Step::Rename:
            return "cannot replace " + real_target.string();
        }
        // Reached only if the step holds a value that no case above names.
        return "cannot write the update";
    }();
    return std::unexpected(what + ": " + written.error().reason());
}

Status relaunch(const std::filesystem::path& binary)
{
    // The arguments must be collected before execv(), which on success replaces the whole process
    // image and does not return.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (auto part : split(raw, '\0'))
        args.emplace_back(part);
    // Each argument ends with a NUL, so "app\0-x\0" splits into "app", "-x" and an empty part.
    // Only that one part is dropped, so a genuinely empty last argument survives.
    if (!args.empty() && args.back().empty())
        args.pop_back();
    // An unreadable or empty command line leaves no arguments; the new program still gets its path
    // as argv[0].
    if (args.empty())
        args.push_back(binary.string());
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must not be changed from here until
    // execv().
    for (auto& arg : args)
        argv.push_back(arg.data());
    // execv() finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    return std::unexpected(errno_text("cannot start " + binary.string()));
}

}
