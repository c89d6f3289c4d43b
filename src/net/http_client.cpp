/*
 * Carries out HTTP requests through libcurl and turns each outcome into a Response or an error
 * text. send refuses what build_problem objects to, picks a handle and passes it to perform, which
 * sets the options, points on_header and on_body at a Transfer on its own stack and blocks until
 * curl is done. Without a kept connection every call has its own handle; with one, calls take
 * turns on a single handle under a lock. That handle is reset after each transfer, so perform can
 * assume default options at its start.
 */
#include "net/http_client.h"

#include "net/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace net {

namespace {

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

void init_curl_once()
{
    // curl's global set-up must come before the first handle, and call_once makes concurrent
    // creators wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks collect during one transfer.
struct Transfer {
    Response response;
    // The final response's header block has ended (its empty line was seen).
    bool headers_done { false };
};

// curl calls this once per complete header line. It must return the byte count it was given;
// another number makes curl abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new status line (after 1xx or a redirect): start over.
        t.response.headers.clear();
        t.headers_done = false;
        return n;
    }
    auto content = trim(line);
    // The line end has been trimmed away, so the blank line that closes a header block shows up as
    // empty here.
    if (content.empty()) {
        t.headers_done = true;
        return n;
    }
    // Splits at the first colon only: "X: a:b" gives the name "X" and the value "a:b".
    auto colon = content.find(':');
    if (colon == std::string_view::npos)
        return n;
    t.response.headers.push_back(
        Header { std::string(trim(content.substr(0, colon))), std::string(trim(content.substr(colon + 1))) });
    return n;
}

// Pieces arrive in order and are appended, so after a broken transfer the body holds what came
// before the break.
size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    t.response.body.append(data, size * count);
    return size * count;
}

std::string describe(CURLcode code, const char* detail)
{
    std::string text = curl_easy_strerror(code);
    if (detail && *detail) {
        std::string_view d(detail);
        while (!d.empty() && (d.back() == '\n' || d.back() == '\r'))
            d.remove_suffix(1);
        text += ": ";
        text += d;
    }
    return text;
}

SendResult perform(CURL* h, const Request& request, const ClientOptions& options, bool fresh)
{
    Transfer transfer;
    // curl keeps bare pointers to this buffer and to the Transfer, so both have to live until the
    // transfer ends.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // Keeps curl from using signals for its time-outs, which do not mix with requests running on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // A handle used once opens a new connection and closes it afterwards; a kept handle skips this
    // so that curl can reuse its open one.
    if (fresh) {
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    }
    if (options.max_redirects > 0 && may_follow_redirects(request)) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (options.user_agent)
        curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent->c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    // A HEAD reply has headers only; merely renaming the method would leave curl waiting for a
    // body.
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.body) {
        // curl does not copy the body, so the request must outlive the transfer. The explicit size
        // lets the body hold zero bytes. POSTFIELDS alone would send a POST, so the request's own
        // method is put in its place.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    Slist headers;
    auto add_header = [&](const std::string& line) {
        // Appending returns the list's head, or null (and leaves the list alone) when out of memory.
        curl_slist* head = curl_slist_append(headers.get(), line.c_str());
        if (!head)
            return false;
        (void)headers.release();
        // The old pointer is released first because the returned head is the same one once the
        // list has an entry; a plain reset would free the list just extended.
        headers.reset(head);
        return true;
    };
    // No "Expect: 100-continue" round trip for larger bodies.
    bool ok = add_header("Expect:");
    for (const auto& header : request.headers)
        ok = ok && add_header(header.name + ": " + header.value);
    if (!ok)
        return std::unexpected("could not build the request headers");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        // The headers are in, so the reply is kept with the failure beside it: a 200 cut off
        // mid-body returns status 200, the partial body and body_error. A time-out before any
        // status arrived becomes an error instead.
        if (status > 0 && status <= 0xffff && transfer.headers_done) {
            transfer.response.status = static_cast<std::uint16_t>(status);
            transfer.response.body_error = describe(code, error);
            return std::move(transfer.response);
        }
        return std::unexpected(describe(code, error));
    }
    // curl reports 0 when it saw no status, and Response has only 16 bits for one.
    if (status <= 0 || status > 0xffff)
        return std::unexpected("the reply carried no HTTP status");
    transfer.response.status = static_cast<std::uint16_t>(status);
    return std::move(transfer.response);
}

}

std::optional<std::string> build_problem(const Request& request)
{
    for (const auto& header : request.headers) {
        // A line break in a name or value would start a header of its own.
        if (header.name.find_first_of("\r\n:", 0) != std::string::npos || header.name.empty()
            || header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return "a request header holds a line break";
    }
    if (request.url.size() > MAX_URL_BYTES)
        return "the address is longer than " + std::to_string(MAX_URL_BYTES) + " bytes";
    if (auto parsed = parse_url(request.url); !parsed)
        return "the address cannot be used: " + parsed.error();
    return std::nullopt;
}

// A single sensitive header is enough to refuse, and so is a body that is present but empty.
bool may_follow_redirects(const Request& request)
{
    return !request.body
        && std::none_of(request.headers.begin(), request.headers.end(), [](const Header& h) { return h.sensitive; });
}

std::optional<std::string> Response::header(std::string_view name) const
{
    // Searched from the back so that the last of several equal names wins: of two "A" headers
    // holding 1 and 2, this gives 2.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (iequals(it->name, name))
            return it->value;
    }
    return std::nullopt;
}

std::expected<std::unique_ptr<CurlClient>, std::string> CurlClient::create(ClientOptions options)
{
    // curl reads a time-out of zero as no limit at all, so zero is refused together with negative
    // values.
    if (options.timeout <= std::chrono::milliseconds::zero())
        return std::unexpected("an HTTP client needs a time limit");
    if (options.max_redirects < 0)
        return std::unexpected("the redirect limit cannot be negative");
    init_curl_once();
    return std::unique_ptr<CurlClient>(new CurlClient(std::move(options)));
}

// One long-lived handle with the lock that guards it, as curl does not allow two threads to use a
// handle at the same time.
struct CurlClient::Kept {
    std::mutex lock;
    Easy easy;
};

CurlClient::CurlClient(ClientOptions options)
    : m_options(std::move(options))
{
    if (m_options.keep_connection)
        m_kept = std::make_unique<Kept>();
}

CurlClient::~CurlClient() = default;

SendResult CurlClient::send(const Request& request)
{
    if (auto problem = build_problem(request))
        return std::unexpected(std::move(*problem));
    if (!m_kept) {
        Easy easy(curl_easy_init());
        if (!easy)
            return std::unexpected("could not start an HTTP request");
        return perform(easy.get(), request, m_options, true);
    }
    // Held for the whole transfer: a slow request makes the next caller wait, and that wait does
    // not count towards the caller's own time limit.
    std::lock_guard hold(m_kept->lock);
    // Made at the first send. If that fails the pointer stays null, and the next send tries again.
    if (!m_kept->easy)
        m_kept->easy.reset(curl_easy_init());
    if (!m_kept->easy)
        return std::unexpected("could not start an HTTP request");
    auto result = perform(m_kept->easy.get(), request, m_options, false);
    // Drops the options that point into this request but keeps the open connection.
    curl_easy_reset(m_kept->easy.get());
    return result;
}

}
