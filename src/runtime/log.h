#pragma once
// Diagnostic records, each with its module as target ("auth").
// Nothing is written unless TALLOMER_LOG names a level (error, warn, info,
// debug, trace); then records at that level and above go to standard error.

#include <string_view>

namespace runtime::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message)
{
    write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message)
{
    write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message)
{
    write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message)
{
    write(Level::Debug, target, message);
}

}
