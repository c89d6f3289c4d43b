#pragma once
// How the upload loop reads the answer to one of its requests. Only the
// service's own answer is final: its receipt for a 2xx, its error answer
// ({"error": a machine code, "message": text for people}) for a 4xx that drops
// rows. Whatever else answers (a proxy's or captive portal's page, an empty
// body, JSON of another shape) is a passing failure, and the rows stay.

#include "net/http_client.h"

#include <optional>
#include <string>
#include <string_view>

namespace activity_sync {

// The service's code for a workspace it does not know.
inline constexpr std::string_view WORKSPACE_NOT_FOUND = "WORKSPACE_NOT_FOUND";

// The result of one request.
struct PostOutcome {
    enum class Kind {
        Sent, // 2xx
        Gone, // 404 in the service's own words: the session (or workspace) is not there
        Refused, // 400 or 422 in the service's own words: it will not take it
        Transient, // anything else, or no answer
    };
    Kind kind { Kind::Transient };
    // "HTTP {status}: {body}", or the transport's own error text; empty for Sent.
    std::string failure;
    // The service's error code of a Gone or Refused answer; empty otherwise.
    std::string code;

    bool operator==(const PostOutcome&) const = default;
};

// The "error" code of the service's own error answer: a JSON object whose
// "error" is a machine code (capitals, digits and "_", such as
// "SESSION_NOT_FOUND") and whose "message", when present, is text. None for
// any other body, and for a body that did not arrive whole.
std::optional<std::string> service_error_code(const net::Response& reply);

// How a reply (or the failure to get one) counts, by its status and, for a
// 4xx that would drop rows, by whether the service itself gave it.
PostOutcome classify_reply(const net::SendResult& result);
// The same for an entries upload, whose 2xx counts as Sent only when its body
// is the service's receipt; anything else (a captive portal's page, a proxy's
// answer) is Transient, so the rows stay for the next round.
PostOutcome classify_entries_reply(const net::SendResult& result);

}
