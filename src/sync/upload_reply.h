#pragma once
// How the upload loop reads the answer to one of its requests.

#include "net/http_client.h"

#include <string>

namespace activity_sync {

// The result of one request.
struct PostOutcome {
    enum class Kind {
        Sent, // 2xx
        Gone, // 404: the session is not there
        Refused, // 400 or 422: the service will not take it
        Transient, // anything else, or no answer
    };
    Kind kind { Kind::Transient };
    // "HTTP {status}: {body}", or the transport's own error text; empty for Sent.
    std::string failure;

    bool operator==(const PostOutcome&) const = default;
};

// How a reply (or the failure to get one) counts, by its status.
PostOutcome classify_reply(const net::SendResult& result);
// The same for an entries upload, whose 2xx counts as Sent only when its body
// is the service's receipt; anything else (a captive portal's page, a proxy's
// answer) is Transient, so the rows stay for the next round.
PostOutcome classify_entries_reply(const net::SendResult& result);

}
