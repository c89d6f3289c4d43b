#include "runtime/log.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace runtime::log {

namespace {

int configured_level()
{
    static const int level = [] {
        const char* value = std::getenv("TALLOMER_LOG");
        if (!value)
            return 0;
        const std::string v = value;
        if (v == "error")
            return 1;
        if (v == "warn")
            return 2;
        if (v == "info")
            return 3;
        if (v == "debug")
            return 4;
        if (v == "trace")
            return 5;
        return 0;
    }();
    return level;
}

const char* name(Level level)
{
    switch (level) {
    case Level::Error:
        return "ERROR";
    case Level::Warn:
        return "WARN";
    case Level::Info:
        return "INFO";
    case Level::Debug:
        return "DEBUG";
    case Level::Trace:
        return "TRACE";
    }
    return "";
}

}

bool enabled(Level level)
{
    return static_cast<int>(level) <= configured_level();
}

void write(Level level, std::string_view target, std::string_view message)
{
    if (!enabled(level))
        return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << "[" << name(level) << " " << target << "] " << message << "\n";
}

}
