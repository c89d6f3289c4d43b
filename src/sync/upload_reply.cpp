/*
 * Sorts the answer to an upload into an outcome that decides whether its rows are done with or
 * stay for another try. classify_reply goes by status first and reads the body for an error code
 * only on 400, 404 and 422; classify_entries_reply builds on it and also demands a receipt on a
 * 2xx. Bodies are parsed without exceptions, so malformed JSON simply fails the check.
 */
#include "sync/upload_reply.h"

#include "net/status.h"
#include "runtime/text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace activity_sync {

namespace {

// A machine code as the service writes one: capitals, digits and "_", from a capital.
bool is_machine_code(std::string_view text)
{
    if (text.empty() || text.front() < 'A' || text.front() > 'Z')
        return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The reply's body as a JSON object; none when it did not arrive whole or is no object.
std::optional<nlohmann::json> body_object(const net::Response& reply)
{
    if (reply.body_error)
        return std::nullopt;
    auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

// True for a whole number of zero or more; a missing key, a negative, a fraction, 2.0 or a number
// in quotes fails.
bool is_count(const nlohmann::json& data, const char* key)
{
    const auto it = data.find(key);
    return it != data.end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0));
}

// The service's answer to an entries upload: {"data":{"accepted":n,"duplicates":n}}.
bool is_entries_receipt(const net::Response& reply)
{
    const auto parsed = body_object(reply);
    if (!parsed)
        return false;
    const auto data = parsed->find("data");
    return data != parsed->end() && data->is_object() && is_count(*data, "accepted") && is_count(*data, "duplicates");
}

}

std::optional<std::string> service_error_code(const net::Response& reply)
{
    const auto parsed = body_object(reply);
    if (!parsed)
        return std::nullopt;
    const auto error = parsed->find("error");
    if (error == parsed->end() || !error->is_string() || !is_machine_code(error->get_ref<const std::string&>()))
        return std::nullopt;
    // A missing message is accepted, but one of another type, null included, disqualifies the
    // whole answer.
    if (const auto message = parsed->find("message"); message != parsed->end() && !message->is_string())
        return std::nullopt;
    return error->get<std::string>();
}

PostOutcome classify_reply(const net::SendResult& result)
{
    if (!result)
        return { PostOutcome::Kind::Transient, result.error() };
    const auto status = result->status;
    if (status >= 200 && status <= 299)
        return { PostOutcome::Kind::Sent, {} };
    // A body that broke off is left out of the failure text, and ill-formed bytes are replaced.
    const std::string body = result->body_error ? std::string() : runtime::text::utf8_lossy(result->body);
    std::string failure = "HTTP " + net::status_text(status) + ": " + body;
    if (status != 404 && status != 400 && status != 422)
        return { PostOutcome::Kind::Transient, std::move(failure) };
    // Rows go only on the service's own word; the same status from anything in between is passing.
    auto code = service_error_code(*result);
    // A 404 with an HTML page ends here as Transient; a 404 with {"error":"SESSION_NOT_FOUND"}
    // goes on to Gone, and a 400 or 422 with a code to Refused.
    if (!code)
        return { PostOutcome::Kind::Transient, std::move(failure) };
    const auto kind = status == 404 ? PostOutcome::Kind::Gone : PostOutcome::Kind::Refused;
    return { kind, std::move(failure), std::move(*code) };
}

PostOutcome classify_entries_reply(const net::SendResult& result)
{
    auto outcome = classify_reply(result);
    // The kind is tested first because a failed send comes back as Transient and holds no reply to
    // dereference; Sent guarantees one.
    if (outcome.kind != PostOutcome::Kind::Sent || is_entries_receipt(*result))
        return outcome;
    const std::string body = result->body_error ? std::string() : runtime::text::utf8_lossy(result->body);
    return { PostOutcome::Kind::Transient, "HTTP " + net::status_text(result->status) + ": " + body };
}

}
