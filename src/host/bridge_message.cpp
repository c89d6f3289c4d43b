/*
 * Turns the raw text posted by a page into a command name and a payload. The steps of
 * parse_bridge_message run in a fixed order: the nesting check scans the text with a plain
 * counter, then lone surrogates are repaired, and only then does the JSON parser see it. Both
 * scanners track whether they are inside a string, but neither validates JSON; malformed text is
 * left for the parser to reject.
 */
#include "host/bridge_message.h"

#include <optional>

namespace host {

namespace {

// Reads exactly four hex digits, in either case, and gives nothing if the text ends early or
// another character turns up.
std::optional<unsigned> hex_unit(std::string_view text, std::size_t at)
{
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= unsigned(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

bool is_high(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low(unsigned unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code unit of a "\uXXXX" escape starting at `at`, if there is one.
std::optional<unsigned> escape_at(std::string_view text, std::size_t at)
{
    if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    return hex_unit(text, at + 2);
}

}

std::string repair_lone_surrogates(std::string_view json)
{
    std::string out;
    out.reserve(json.size());
    bool in_string = false;
    for (std::size_t at = 0; at < json.size();) {
        const char c = json[at];
        if (!in_string) {
            in_string = c == '"';
            out += c;
            ++at;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            ++at;
            continue;
        }
        // A backslash as the very last character has nothing to pair with and is copied alone.
        if (c != '\\' || at + 1 >= json.size()) {
            out += c;
            ++at;
            continue;
        }
        const auto unit = escape_at(json, at);
        if (!unit) {
            // Any other escape: copied whole, so an escaped quote does not end the string.
            out.append(json.substr(at, 2));
            at += 2;
            continue;
        }
        if (is_high(*unit)) {
            if (const auto next = escape_at(json, at + 6); next && is_low(*next)) {
                out.append(json.substr(at, 12));
                at += 12;
                continue;
            }
            out += "\\uFFFD";
        } else if (is_low(*unit)) {
            out += "\\uFFFD";
        } else {
            out.append(json.substr(at, 6));
        }
        at += 6;
    }
    return out;
}

bool nests_deeper_than(std::string_view json, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < json.size(); ++at) {
        const char c = json[at];
        if (in_string) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Depth equal to the limit is still accepted: with a limit of 2, "[[" passes and the
            // third bracket of "[[[" returns true at once.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

Result<BridgeMessage> parse_bridge_message(std::string_view text)
{
    if (nests_deeper_than(text, MESSAGE_DEPTH_MAX))
        return std::unexpected(
            "invalid bridge message: nested deeper than " + std::to_string(MESSAGE_DEPTH_MAX) + " levels");
    // With exceptions off, bad JSON yields a discarded value, which is not an object and so gets
    // the error below.
    Json message = Json::parse(repair_lone_surrogates(text), nullptr, false);
    if (!message.is_object())
        return std::unexpected(std::string(NOT_A_BRIDGE_MESSAGE));
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return std::unexpected(std::string(NOT_A_BRIDGE_MESSAGE));
    BridgeMessage out { cmd->get<std::string>(), Json::object() };
    // The type of "args" is not checked, so an array or a number is passed on as the payload.
    if (auto args = message.find("args"); args != message.end() && !args->is_null())
        out.payload = std::move(*args);
    return out;
}

}
