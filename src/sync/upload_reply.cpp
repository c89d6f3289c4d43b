#include "sync/upload_reply.h"

#include "net/status.h"
#include "runtime/text.h"

#include <nlohmann/json.hpp>

namespace activity_sync {

PostOutcome classify_reply(const net::SendResult& result)
{
    if (!result)
        return { PostOutcome::Kind::Transient, result.error() };
    const auto status = result->status;
    if (status >= 200 && status <= 299)
        return { PostOutcome::Kind::Sent, {} };
    const std::string body = result->body_error ? std::string() : runtime::text::utf8_lossy(result->body);
    std::string failure = "HTTP " + net::status_text(status) + ": " + body;
    if (status == 404)
        return { PostOutcome::Kind::Gone, std::move(failure) };
    if (status == 400 || status == 422)
        return { PostOutcome::Kind::Refused, std::move(failure) };
    return { PostOutcome::Kind::Transient, std::move(failure) };
}

namespace {

bool is_count(const nlohmann::json& data, const char* key)
{
    const auto it = data.find(key);
    return it != data.end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0));
}

// The service's answer to an entries upload: {"data":{"accepted":n,"duplicates":n}}.
bool is_entries_receipt(const net::Response& reply)
{
    if (reply.body_error)
        return false;
    const auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    const auto data = parsed.find("data");
    return data != parsed.end() && data->is_object() && is_count(*data, "accepted") && is_count(*data, "duplicates");
}
}

PostOutcome classify_entries_reply(const net::SendResult& result)
{
    auto outcome = classify_reply(result);
    if (outcome.kind != PostOutcome::Kind::Sent || is_entries_receipt(*result))
        return outcome;
    const std::string body = result->body_error ? std::string() : runtime::text::utf8_lossy(result->body);
    return { PostOutcome::Kind::Transient, "HTTP " + net::status_text(result->status) + ": " + body };
}

}
