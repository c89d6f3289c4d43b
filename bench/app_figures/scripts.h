#pragma once
// The scripts the page needs before its first paint: the entry module of the
// built page, what its index preloads and everything they import statically.
// Modules loaded on demand (dynamic import) come after the first paint.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallomer::bench {

struct FirstPaintScripts {
    std::uintmax_t bytes { 0 };
    std::uintmax_t entry_bytes { 0 };
    std::vector<std::string> files; // relative to the page's folder, entry first
};

// The static module graph from `dist`/index.html; none without an entry module.
std::optional<FirstPaintScripts> first_paint_scripts(const std::filesystem::path& dist);

// `roots` (paths on the page's origin, "/assets/x.js") and all they import statically, sized in `dist`; the
// first root is the entry. Files missing from `dist` are left out.
FirstPaintScripts module_closure(const std::filesystem::path& dist, const std::vector<std::string>& roots);

// The specifiers a module imports statically (`import … from "x"`, `import "x"`,
// `export … from "x"`), in order; `import(…)` and `import.meta` are not among them.
std::vector<std::string> static_imports(const std::string& code);

}
