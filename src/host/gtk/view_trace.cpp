#include "host/gtk/view_trace.h"

#include "host/gtk/web_processes.h"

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

// "1234S,1240R": the web processes, each with its state, that are children of this process now.
std::string web_process_ids()
{
    std::string ids;
    for (const auto& process : child_web_processes())
        ids += (ids.empty() ? "" : ",") + process.pid + process.state;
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
