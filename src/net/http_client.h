#pragma once
// HTTP requests to the service. HttpClient is the seam: product code takes an
// HttpClient&, the program builds a CurlClient, tests may put anything that
// speaks HTTP on 127.0.0.1 behind it.
//
// A CurlClient makes a fresh connection for every request (nothing is shared
// between requests) unless asked to keep one, always sets a whole-request time
// limit, always verifies TLS, speaks only http and https, and never follows
// redirects unless asked. Even when asked, a request that carries a credential
// or a body never follows one: its 3xx answer comes back as it is, so the token
// and the user's data go nowhere but the address they were meant for. It may be
// used from any thread; requests run on the calling thread (one at a time when
// it keeps its connection).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct Header {
    std::string name;
    std::string value;
    // Credentials: never written to a log record or an error text.
    bool sensitive { false };
};

struct Request {
    std::string method { "GET" };
    std::string url;
    std::vector<Header> headers;
    // None: no body at all (not even an empty one).
    std::optional<std::string> body;
};

struct Response {
    std::uint16_t status { 0 };
    std::vector<Header> headers;
    std::string body;
    // Set when the status and headers arrived but the body could not be read
    // to its end (connection lost, time limit); `body` is then what came.
    std::optional<std::string> body_error;

    // The last value of a header, names compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// Fails with the client's description of the failure when no reply status
// arrived (no connection, time-out, bad address, TLS failure).
using SendResult = std::expected<Response, std::string>;

// The longest address a request is built with: the least that every server is
// asked to take. A longer one would only be cut off or dropped on the way.
inline constexpr std::size_t MAX_URL_BYTES = 8000;

// Why a request cannot be built, none when it can: an address that is not an
// absolute http(s) address with a host, or is longer than MAX_URL_BYTES, or a
// header whose name or value would break the header block. Such a request
// fails the same way however often it is sent; the client sends nothing.
std::optional<std::string> build_problem(const Request& request);

// Whether a client asked to follow redirects may follow them for this request:
// only when it carries no credential (no sensitive header) and no body.
bool may_follow_redirects(const Request& request);

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual SendResult send(const Request& request) = 0;
};

struct ClientOptions {
    // Covers the whole exchange, from connecting until the body has been read.
    std::chrono::milliseconds timeout { std::chrono::seconds { 30 } };
    std::optional<std::string> user_agent;
    // Redirects are only followed when asked for, never to other protocols than
    // http(s), and never for a request that may_follow_redirects refuses.
    int max_redirects { 0 };
    // Keep the connection open for this client's next request to the same origin
    // (no new TCP and TLS handshake); it closes with the client.
    bool keep_connection { false };
};

class CurlClient final : public HttpClient {
public:
    // Fails when the options cannot be honoured (a time limit of zero or less).
    static std::expected<std::unique_ptr<CurlClient>, std::string> create(ClientOptions options);

    ~CurlClient() override;
    SendResult send(const Request& request) override;
    const ClientOptions& options() const { return m_options; }

private:
    struct Kept;
    explicit CurlClient(ClientOptions options);
    ClientOptions m_options;
    // The handle whose connection is kept, when the options ask for it.
    std::unique_ptr<Kept> m_kept;
};

}
