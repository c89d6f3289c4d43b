#pragma once
// The real tallomer binary as a child process, for end-to-end tests under Xvfb.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tallomer::testing {

class FakeService;

// The environment of the real binary for an end-to-end test: pointed at `fake`,
// with its data and home under `home`, and the page probe `home`/probe.js.
std::map<std::string, std::string> app_environment(const FakeService& fake, const std::filesystem::path& home);

class AppProcess {
public:
    // Starts `binary` with the current environment plus `env`; its standard
    // error goes to `stderr_file`.
    AppProcess(const std::string& binary, const std::map<std::string, std::string>& env,
        const std::filesystem::path& stderr_file);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    int pid() const { return m_pid; }
    void signal(int sig) const;
    // The exit status, or none when it is still running after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();

private:
    // What a failed test needs to tell a hang from a crash: the app's state,
    // the end of its log and, while it still runs, where each thread is.
    void report_failure();

    int m_pid { -1 };
    std::optional<int> m_status;
    std::filesystem::path m_stderr_file;
};

// A viewable window whose title is `title`, waited for up to `timeout`: its id
// and geometry as xwininfo reports them.
struct WindowGeometry {
    unsigned long id { 0 };
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool viewable { false };
};
std::optional<WindowGeometry> find_window(const std::string& title, std::chrono::milliseconds timeout);

// Size of the X screen.
std::optional<std::pair<int, int>> screen_size();

// Saves a PNG of the whole screen; true on success.
bool screenshot(const std::filesystem::path& file);

// Stores the token in the session's Secret Service, as the app's sign-in would.
bool store_token(const std::string& token);

// Output of a shell command (for tools like xwininfo and import).
std::string run_command(const std::string& command);

// A fresh temporary directory, removed by the destructor.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}
