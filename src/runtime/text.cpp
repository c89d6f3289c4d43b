/*
 * Walks UTF-8 one code point at a time: validation, lossy conversion and trimming loop over
 * decode, which takes at least one byte even from ill-formed input, so those loops advance and
 * agree on where a bad subpart ends. Lower-casing goes through ICU instead, in pieces bounded for
 * its 32-bit lengths, each appended to one output string.
 */
#include "runtime/text.h"

#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <limits>

namespace runtime::text {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// ICU takes 32-bit lengths; longer text is lowered in pieces of this size.
constexpr std::size_t LOWER_PIECE = std::size_t { 1 } << 28;

void lower_piece(std::string_view piece, std::string& out)
{
    const auto size = static_cast<int32_t>(piece.size());
    const std::size_t start = out.size();
    // Half as much again plus 16 bytes is a first guess, since lower-casing can lengthen text;
    // when it falls short, ICU reports the full length needed and the second call uses exactly
    // that.
    out.resize(start + piece.size() + piece.size() / 2 + 16);
    UErrorCode error = U_ZERO_ERROR;
    auto written = icu::CaseMap::utf8ToLower(
        "", 0, piece.data(), size, out.data() + start, static_cast<int32_t>(out.size() - start), nullptr, error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(start + static_cast<std::size_t>(written));
        error = U_ZERO_ERROR;
        written = icu::CaseMap::utf8ToLower("", 0, piece.data(), size, out.data() + start, written, nullptr, error);
    }
    if (U_FAILURE(error)) {
        out.resize(start);
        out.append(piece);
        return;
    }
    out.resize(start + static_cast<std::size_t>(written));
}

}

CodePoint decode(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return { lead, 1, true };
    std::size_t need;
    char32_t value;
    // Bounds for the second byte alone: they shut out overlong forms after E0 and F0, surrogates
    // after ED, and values above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return {};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (at + k >= text.size())
            return { 0xFFFD, k, false };
        const unsigned char next = byte(at + k);
        // A byte that does not fit is not consumed: E2 82 41 gives length 2, and 41 is then
        // decoded on its own.
        if (next < (k == 1 ? lo : 0x80) || next > (k == 1 ? hi : 0xBF))
            return { 0xFFFD, k, false };
        // For E2 82 AC the value goes 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which
        // is U+20AC.
        value = (value << 6) | (next & 0x3F);
    }
    return { value, need + 1, true };
}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const auto cp = decode(bytes, at);
        if (!cp.valid)
            return false;
        at += cp.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto cp = decode(bytes, at);
        if (cp.valid)
            out.append(bytes.substr(at, cp.length));
        else
            out += REPLACEMENT;
        at += cp.length;
    }
    return out;
}

bool is_white_space(char32_t code_point)
{
    return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

std::string_view trim(std::string_view text)
{
    // These starting values leave first >= end when the text is empty or all white space. For "  a
    // b ", first becomes 2 and end 5, so the inner space stays.
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = decode(text, at);
        if (!cp.valid || !is_white_space(cp.value)) {
            first = std::min(first, at);
            end = at + cp.length;
        }
        at += cp.length;
    }
    if (first >= end)
        return {};
    return text.substr(first, end - first);
}

std::string lower_case(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t cut = std::min(text.size(), LOWER_PIECE);
        // Cut before a lead byte so no sequence is split.
        while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        // Only continuation bytes back to the start: take the full piece, as a zero cut would
        // never shorten the text and the loop would not end.
        if (cut == 0)
            cut = std::min(text.size(), LOWER_PIECE);
        lower_piece(text.substr(0, cut), out);
        text.remove_prefix(cut);
    }
    return out;
}

}
