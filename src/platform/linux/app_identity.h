#pragma once
// The name a user knows an X11 application by. A window tells only its
// WM_CLASS ("google-chrome", "Google-chrome") and, maybe, its process; the
// tracker and its classifier want the application's name as a Mac would show
// it ("Google Chrome", "Terminal", "Code"). In order:
//   1. a small table of the common browsers, terminals, editors and design
//      tools, whose names are chosen to match the classifier's tables;
//   2. the installed desktop entry whose StartupWMClass is the window's class
//      or instance;
//   3. the installed desktop entry whose executable is the window's instance
//      or the process's command;
//   4. the class, else the instance, else the process's command.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::linux_desktop {

// What a window says about its application.
struct WindowOwner {
    std::string instance;
    std::string klass;
    // The process's command name; empty when the window names no process.
    std::string command;
};

// One installed desktop entry, as far as naming goes.
struct DesktopEntry {
    std::string name;
    std::string startup_wm_class;
    // The file name of the program the entry runs, without its directory.
    std::string executable;
};

// The table's name for a lower-case WM_CLASS half or command; none when unknown.
std::optional<std::string_view> known_application(std::string_view lowered);

// The name for `owner`, from the table, then `entries`, then the window itself.
std::string application_name(const WindowOwner& owner, const std::vector<DesktopEntry>& entries);

// The desktop entries GIO finds installed for this user.
std::vector<DesktopEntry> installed_desktop_entries();

// application_name over the installed entries, read once, with each owner's
// answer remembered. Thread-safe.
class AppIdentity {
public:
    std::string name_of(const WindowOwner& owner);

private:
    std::mutex m_mutex;
    std::optional<std::vector<DesktopEntry>> m_entries;
    std::unordered_map<std::string, std::string> m_names;
};

}
