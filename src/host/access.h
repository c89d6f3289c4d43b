#pragma once
// Which window may call which framework command ("plugin:{service}|{command}").
// Built once at start from the two capabilities and read-only afterwards.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

struct AccessEntry {
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    bool local_pages_only { true };
    std::optional<int> scope;
};

struct CommandScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

class AccessTable {
public:
    // The table of this program's two capabilities, "default" and "nudge".
    static AccessTable build();

    // Empty when allowed; otherwise the refusal text. Names without "plugin:" are
    // the dispatcher's and are never looked up.
    std::optional<std::string> check(
        std::string_view name, std::string_view window_label, std::string_view webview_label, bool local_page) const;

    const std::map<std::string, std::vector<AccessEntry>>& allowed() const { return m_allowed; }
    const std::map<std::string, std::vector<AccessEntry>>& denied() const { return m_denied; }
    const std::map<int, CommandScope>& scopes() const { return m_scopes; }

private:
    std::map<std::string, std::vector<AccessEntry>> m_allowed;
    std::map<std::string, std::vector<AccessEntry>> m_denied;
    std::map<int, CommandScope> m_scopes;
};

// A glob over the whole text, case-sensitive; "*" is any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

}
