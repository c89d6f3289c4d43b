#pragma once
// Text helpers the updater's readers share.

#include <string_view>
#include <vector>

namespace host::updater::detail {

// The parts of `text` between the `at`s (an empty text is one empty part).
std::vector<std::string_view> split(std::string_view text, char at);
// `s` without leading and trailing white space.
std::string_view trim(std::string_view s);

}
