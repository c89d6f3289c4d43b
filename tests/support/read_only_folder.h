#pragma once
// A folder made read-only for a spell, the way a remounted disk is: a read-only
// bind mount of the folder over itself, which stops root too (chmod does not).
// Needs the right to mount (root in the test container); tests skip without it.

#include <expected>
#include <filesystem>
#include <string>

namespace tallomer::testing {

class ReadOnlySpell {
public:
    // Makes `folder` read-only until writable() or the end of the spell.
    static std::expected<ReadOnlySpell, std::string> begin(const std::filesystem::path& folder);
    ReadOnlySpell(ReadOnlySpell&& other) noexcept;
    ReadOnlySpell& operator=(ReadOnlySpell&&) = delete;
    ~ReadOnlySpell();

    // Writable again at once, also through files opened during the spell;
    // the mount itself goes when the spell ends.
    std::expected<void, std::string> writable();

private:
    explicit ReadOnlySpell(std::filesystem::path folder);
    std::filesystem::path m_folder;
    bool m_mounted { false };
};

}
