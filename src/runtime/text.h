#pragma once
// The one set of rules for text made of UTF-8 bytes: which bytes are
// well-formed, how ill-formed bytes become text, what counts as white space,
// how text is lower-cased. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime::text {

struct CodePoint {
    // U+FFFD when the bytes are ill-formed.
    char32_t value { 0xFFFD };
    // Bytes taken: the well-formed sequence, or the maximal ill-formed subpart (at least 1).
    std::size_t length { 1 };
    bool valid { false };
};

// The code point at byte `at` (< text.size()). Strict: no overlong forms, no
// surrogates, nothing above U+10FFFF.
CodePoint decode(std::string_view text, std::size_t at);

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart.
std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

// `text` without Unicode white space at both ends; ill-formed bytes are not space.
std::string_view trim(std::string_view text);

// The full Unicode lower-case mapping of the whole text: U+0130 becomes two
// code points, a word-final capital sigma U+03C2; ill-formed bytes pass through.
std::string lower_case(std::string_view text);

}
