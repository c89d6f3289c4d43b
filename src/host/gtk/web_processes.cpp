/*
 * Lists this process's WebKit web processes by scanning /proc and keeping entries whose parent id
 * and name both match. If /proc cannot be opened, the list is empty.
 */
#include "host/gtk/web_processes.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace host::gtk {

namespace {

// The name WebKit gives its web processes, as /proc cuts it.
constexpr std::string_view WEB_PROCESS_NAME = "WebKitWebProces";

}

std::vector<WebProcess> child_web_processes()
{
    const std::string parent = std::to_string(::getpid());
    std::vector<WebProcess> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        // Entries that are not processes have no stat file here, and a process may exit during the
        // scan; both are passed over.
        if (!std::getline(in, stat))
            continue;
        // "pid (name) state ppid …"; the name may hold spaces and parentheses.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        // Fields are read from after the last ')': "4242 (WebKitWebProces) S 4100" gives state "S"
        // and parent "4100".
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == parent && stat.compare(open + 1, WEB_PROCESS_NAME.size(), WEB_PROCESS_NAME) == 0)
            found.push_back({ entry.path().filename().string(), state });
    }
    return found;
}

}
