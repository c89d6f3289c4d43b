#include "host/gtk/view_trace.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace host::gtk {

namespace {

const auto PROCESS_START = std::chrono::steady_clock::now();

// "pid,pid": the web processes that are children of this process now.
std::string web_process_ids()
{
    const std::string parent = std::to_string(::getpid());
    std::string ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (ppid == parent && stat.compare(open + 1, 15, "WebKitWebProces") == 0)
            ids += (ids.empty() ? "" : ",") + entry.path().filename().string() + state;
    }
    return ids;
}

}

bool view_trace_on()
{
    static const bool on = std::getenv("TALLOMER_VIEW_TRACE") != nullptr;
    return on;
}

void view_trace(std::string_view label, std::string_view event)
{
    if (!view_trace_on())
        return;
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - PROCESS_START);
    std::ostringstream line;
    line << "[view " << ms.count() << " ms] " << label << ": " << event << " (web processes " << web_process_ids()
         << ")\n";
    // A folder as the variable's value takes a file per process; anything else means standard error.
    static const std::filesystem::path folder = std::getenv("TALLOMER_VIEW_TRACE");
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        std::ofstream out(folder / ("view-" + std::to_string(::getpid()) + ".log"), std::ios::app);
        out << line.str();
        return;
    }
    std::cerr << line.str() << std::flush;
}

}
