#pragma once
// The pages' web processes that are children of this process, read from /proc.

#include <string>
#include <vector>

namespace host::gtk {

struct WebProcess {
    std::string pid;
    // The state letter /proc gives: "R", "S", "Z" and so on.
    std::string state;
};

std::vector<WebProcess> child_web_processes();

}
