/*
 * Runs the application binary as a child process and observes it from outside, through its pid,
 * its log file and the X command-line tools. AppProcess forks and executes in its constructor, and
 * its destructor kills and reaps whatever still runs. A child can be reaped only once, so wait()
 * caches the exit status, and running(), the failure report and the destructor rely on that cache.
 * The window, screen size and screenshot helpers go through run_command(), which passes on text
 * but no exit status, so they judge success by what the tools print or write.
 */
#include "app_process.h"

#include "fake_service.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tallomer::testing {

std::map<std::string, std::string> app_environment(const FakeService& fake, const std::filesystem::path& home)
{
    return {
        { "TALLOMER_SITE_ORIGIN", fake.origin() },
        { "TALLOMER_WS_BASE", fake.ws_base() },
        { "TALLOMER_RELEASES_BASE", fake.releases_base() },
        { "XDG_DATA_HOME", (home / "data").string() },
        { "HOME", home.string() },
        { "TALLOMER_E2E_SCRIPT", (home / "probe.js").string() },
    };
}

AppProcess::AppProcess(
    const std::string& binary, const std::map<std::string, std::string>& env, const std::filesystem::path& stderr_file)
    : m_stderr_file(stderr_file)
{
    std::map<std::string, std::string> all;
    // The test's own variables go in first and `env` second, so a name in both takes the value
    // from `env`. Entries split at the first equals sign: A=b=c becomes A with the value b=c.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto& [k, v] : env)
        all[k] = v;
    std::vector<std::string> strings;
    for (auto& [k, v] : all)
        strings.push_back(k + "=" + v);
    // These pointers lead into `strings`, which must not grow or change any more. The block is
    // built before the fork because the child of a threaded process should do little besides
    // system calls before execve.
    std::vector<char*> envp;
    for (auto& s : strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        int fd = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one open file and so one offset, which keeps their output in the
        // order written. If the file cannot be opened, the child keeps the inherited streams.
        if (fd >= 0) {
            dup2(fd, 2);
            dup2(fd, 1);
        }
        int null = ::open("/dev/null", O_RDONLY);
        dup2(null, 0);
        char* argv[] = { const_cast<char*>(binary.c_str()), nullptr };
        execve(binary.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process; wait() then reports 127, the shell's value for a command it
        // cannot find.
        _exit(127);
    }
}

AppProcess::~AppProcess()
{
    // The report comes before the kill, since it reads the threads of the living process.
    if (m_pid > 0 && ::testing::Test::HasFailure())
        report_failure();
    // Looked at after the report, whose wait() may just have reaped the child. Once reaped, the
    // pid may belong to another process and must not be signalled.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

void AppProcess::report_failure()
{
    std::ostringstream out;
    if (auto status = wait(std::chrono::milliseconds(0)))
        out << "the app (pid " << m_pid << ") had exited with status " << *status << "\n";
    else {
        out << "the app (pid " << m_pid << ") was still running; its threads:\n";
        // Linux keeps one folder per thread here; `comm` holds its name and `wchan` the kernel
        // function it sleeps in. With the error code, a folder that cannot be opened gives an
        // empty list instead of an exception.
        const auto task = std::filesystem::path("/proc") / std::to_string(m_pid) / "task";
        std::error_code ec;
        for (const auto& thread : std::filesystem::directory_iterator(task, ec)) {
            auto read = [&](const char* name) {
                std::ifstream in(thread.path() / name);
                std::string text;
                std::getline(in, text);
                return text;
            };
            out << "  " << thread.path().filename().string() << " " << read("comm") << ": " << read("wchan") << "\n";
        }
        if (std::getenv("DISPLAY"))
            out << "its windows on the screen:\n"
                << run_command("xwininfo -root -tree 2>/dev/null | grep -i tallomer | cut -c1-200");
        // Where the main thread stands, when a debugger is at hand.
        if (std::system("command -v gdb >/dev/null 2>&1") == 0)
            out << run_command("gdb -batch -nx -p " + std::to_string(m_pid)
                + " -ex 'thread apply 1 bt 25' 2>/dev/null | grep -E '^(Thread|#)' | cut -c1-200");
    }
    std::ifstream log(m_stderr_file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(std::move(line));
    // Capped by the line count so that the start index cannot wrap below zero: 100 lines print
    // from index 60, 12 lines from index 0.
    const std::size_t shown = std::min<std::size_t>(lines.size(), 40);
    out << "the last " << shown << " of " << lines.size() << " lines of its output (" << m_stderr_file.string()
        << "):\n";
    for (std::size_t i = lines.size() - shown; i < lines.size(); ++i)
        out << "  | " << lines[i] << "\n";
    std::fputs(out.str().c_str(), stderr);
}

void AppProcess::signal(int sig) const
{
    ::kill(m_pid, sig);
}

bool AppProcess::running()
{
    return !wait(std::chrono::milliseconds(0));
}

std::optional<int> AppProcess::wait(std::chrono::milliseconds timeout)
{
    if (m_status)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG makes waitpid return 0 at once while the child runs, and its pid once it has
        // ended.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // A normal exit keeps its code; death by signal gives 128 plus the signal number, as
            // shells do, so SIGKILL (9) reads as 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        // Checked after the poll, so a timeout of zero still looks once; running() depends on
        // this.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string run_command(const std::string& command)
{
    std::string out;
    // A command that cannot be started and one that prints nothing both give an empty string.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        std::size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            out.append(buffer.data(), n);
        pclose(pipe);
    }
    return out;
}

bool store_token(const std::string& token)
{
    // The token travels through the tool's standard input, which keeps it out of the process list.
    // pclose waits for the tool, and only exit status 0 counts as stored.
    FILE* tool = ::popen("secret-tool store --label=Tallomer service Hourlooms account Hourlooms/auth_token", "w");
    if (!tool)
        return false;
    std::fputs(token.c_str(), tool);
    return ::pclose(tool) == 0;
}

std::optional<WindowGeometry> find_window(const std::string& title, std::chrono::milliseconds timeout)
{
    // Other windows may carry the same title (the tray icon's, unmapped without a
    // tray host); which of them a search by name meets first depends on the
    // stacking order, so every window of that title is looked at.
    const std::regex listed(
        R"(^\s*(0x[0-9a-f]+) ")" + std::regex_replace(title, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + R"(":)");
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::istringstream tree(run_command("xwininfo -root -tree 2>/dev/null"));
        for (std::string line; std::getline(tree, line);) {
            std::smatch id;
            // The pattern wants the id at the start of the line and the whole title between
            // quotes, so "Tallomer" does not match "Tallomer Settings". Special characters in the
            // title are escaped and match literally.
            if (!std::regex_search(line, id, listed))
                continue;
            const std::string out = run_command("xwininfo -id " + id[1].str() + " 2>/dev/null");
            // Also skips a window that closed between the two commands, whose output is then
            // empty.
            if (out.find("Map State: IsViewable") == std::string::npos)
                continue;
            auto number = [&](const char* label) {
                std::smatch m;
                std::regex re(std::string(label) + R"(\s+(-?\d+))");
                // A missing label gives -1, which a window partly off the screen can also have as
                // a real coordinate.
                return std::regex_search(out, m, re) ? std::stoi(m[1]) : -1;
            };
            WindowGeometry g;
            g.id = std::stoul(id[1].str(), nullptr, 16);
            g.x = number("Absolute upper-left X:");
            g.y = number("Absolute upper-left Y:");
            g.width = number("Width:");
            g.height = number("Height:");
            g.viewable = true;
            return g;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::optional<std::pair<int, int>> screen_size()
{
    std::string out = run_command("xwininfo -root 2>/dev/null");
    std::smatch w, h;
    if (std::regex_search(out, w, std::regex(R"(Width:\s+(\d+))"))
        && std::regex_search(out, h, std::regex(R"(Height:\s+(\d+))")))
        return std::pair { std::stoi(w[1]), std::stoi(h[1]) };
    return std::nullopt;
}

bool screenshot(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    // The shell sees the path in single quotes, so it may hold spaces but no single quote.
    run_command("import -window root '" + file.string() + "' 2>/dev/null");
    return std::filesystem::exists(file) && std::filesystem::file_size(file) > 0;
}

TempDir::TempDir(const std::string& prefix)
{
    // mkdtemp overwrites the six X in place, hence the writable string, and creates the folder. On
    // failure the path stays empty, and the destructor then removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (char* made = mkdtemp(pattern.data()))
        m_path = made;
}

TempDir::~TempDir()
{
    // TALLOMER_TEST_KEEP leaves the folder (logs, databases) for a look after a failure.
    std::error_code ec;
    if (!m_path.empty() && !std::getenv("TALLOMER_TEST_KEEP"))
        std::filesystem::remove_all(m_path, ec);
}

}
