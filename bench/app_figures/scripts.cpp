#include "scripts.h"

#include "common.h"

#include <cctype>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace tallomer::bench {

namespace {

bool is_quote(char c)
{
    return c == '"' || c == '\'';
}

// The quoted text starting at `at` (a quote), or none.
std::optional<std::string> quoted(const std::string& code, std::size_t at)
{
    if (at >= code.size() || !is_quote(code[at]))
        return std::nullopt;
    const auto end = code.find(code[at], at + 1);
    if (end == std::string::npos)
        return std::nullopt;
    return code.substr(at + 1, end - at - 1);
}

std::size_t skip_space(const std::string& code, std::size_t at)
{
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at])))
        ++at;
    return at;
}

// The specifier of the statement whose keyword ends at `after`, or none for a dynamic import.
std::optional<std::string> specifier(const std::string& code, std::size_t after, bool is_import)
{
    std::size_t at = skip_space(code, after);
    if (at >= code.size() || code[at] == '(' || code[at] == '.')
        return std::nullopt;
    if (is_import && is_quote(code[at]))
        return quoted(code, at);
    // `{ a as b } from "x"`, `* as n from "x"`, `name from "x"`: the statement ends at its specifier.
    const std::size_t end = code.find_first_of(";\n", at);
    const std::size_t from = code.find("from", at);
    if (from == std::string::npos || (end != std::string::npos && from > end))
        return std::nullopt;
    return quoted(code, skip_space(code, from + 4));
}

}

std::vector<std::string> static_imports(const std::string& code)
{
    std::vector<std::string> found;
    for (const std::string keyword : { "import", "export" }) {
        for (std::size_t at = code.find(keyword); at != std::string::npos; at = code.find(keyword, at + 1)) {
            // A statement starts a line or follows one; anything else is a name or a string.
            const char before = at == 0 ? ';' : code[at - 1];
            if (before != ';' && before != '\n' && before != '}')
                continue;
            if (auto spec = specifier(code, at + keyword.size(), keyword == "import"))
                found.push_back(*spec);
        }
    }
    return found;
}

FirstPaintScripts module_closure(const fs::path& dist, const std::vector<std::string>& roots)
{
    std::vector<fs::path> queue;
    for (const auto& root : roots)
        queue.push_back(fs::path(root).relative_path());
    FirstPaintScripts scripts;
    std::set<fs::path> seen;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const fs::path file = queue[i].lexically_normal();
        if (!seen.insert(file).second)
            continue;
        std::error_code error;
        const auto size = fs::file_size(dist / file, error);
        if (error)
            continue;
        scripts.bytes += size;
        if (scripts.files.empty())
            scripts.entry_bytes = size;
        scripts.files.push_back(file.generic_string());
        for (const auto& spec : static_imports(read_text(dist / file))) {
            // Bare names are resolved at build time; what is left is a path on the page's origin.
            if (spec.starts_with("/"))
                queue.push_back(fs::path(spec).relative_path());
            else if (spec.starts_with("./") || spec.starts_with("../"))
                queue.push_back(file.parent_path() / spec);
        }
    }
    return scripts;
}

std::optional<FirstPaintScripts> first_paint_scripts(const fs::path& dist)
{
    const std::string index = read_text(dist / "index.html");
    static const std::regex entry(R"re(<script[^>]*type="module"[^>]*src="(/?[^"]+\.js)")re");
    static const std::regex preload(R"re(<link[^>]*rel="modulepreload"[^>]*href="(/?[^"]+\.js)")re");
    std::smatch match;
    if (!std::regex_search(index, match, entry))
        return std::nullopt;
    std::vector<std::string> roots { match[1].str() };
    for (auto it = std::sregex_iterator(index.begin(), index.end(), preload); it != std::sregex_iterator(); ++it)
        roots.push_back((*it)[1].str());
    return module_closure(dist, roots);
}

}
