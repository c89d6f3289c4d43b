/*
 * Runs a Node script as a child process standing in for the online service, and drives it over
 * HTTP on the loopback address. start() spawns the script, waits for a first line of JSON naming
 * its port, and only then builds a FakeService, which owns the child's pid and the write end of
 * its standard input. request() calls the service as a client would; the other calls go through
 * control(), which adds the /__control prefix and turns transport errors, non-JSON bodies and
 * statuses other than 200 into error strings. Both share perform(), which opens a new curl handle
 * per request. The destructor closes the input pipe, then stops and reaps the child.
 */
#include "fake_service.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TALLOMER_SOURCE_DIR
#error "TALLOMER_SOURCE_DIR must name the source tree (the build defines it)"
#endif

extern char** environ;

namespace tallomer::testing {

namespace {

using Json = nlohmann::json;

// Bounds a start that hangs; a child that ends early is noticed sooner, through the end of its
// output.
constexpr auto startup_limit = std::chrono::seconds(20);
constexpr auto stop_grace = std::chrono::seconds(3);
// Used as it is by request(); control() adds 120,000 ms, for 150 seconds in total.
constexpr long request_limit_ms = 30'000;

// Sole owner of one file descriptor, with -1 for none. The early error returns in start() rely on
// it to close the pipe ends opened so far.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    // The source is left at -1, so just one of the two objects closes the descriptor.
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        // Without this check, assigning an object to itself would close the descriptor it is meant
        // to keep.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;

    int get() const { return m_fd; }
    // Gives the descriptor up without closing it; the caller must close it from then on.
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd { -1 };
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, std::string> make_pipe()
{
    std::array<int, 2> fds {};
    // Close-on-exec, so no other child of the test inherits our end of the pipe (and
    // keeps the fake alive after we are gone); the spawn's dup2 clears it on 0 and 1.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0)
        return std::unexpected(std::string("pipe2: ") + std::strerror(errno));
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

// Ties the destroy call to scope, so every return from start() frees the list. A copy would
// destroy the same list twice, hence no copying.
struct SpawnActions {
    posix_spawn_file_actions_t actions {};
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(SpawnActions const&) = delete;
    SpawnActions& operator=(SpawnActions const&) = delete;
};

// Asks with SIGTERM, polls every 10 ms for up to 3 seconds, then uses SIGKILL. Returning only
// after the child is reaped leaves no zombie behind.
void stop_and_reap(int pid)
{
    // To kill(), zero and negative numbers mean process groups or every reachable process, so they
    // must not get there.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    auto const deadline = std::chrono::steady_clock::now() + stop_grace;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t const done = ::waitpid(pid, &status, WNOHANG);
        // 0 means still running. An error other than EINTR, such as ECHILD, means there is no such
        // child left to wait for.
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so this blocking wait comes to an end; a signal to the test
    // process merely restarts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

// Reads the first line the child writes, within the start-up limit.
std::expected<std::string, std::string> read_first_line(int fd)
{
    std::string text;
    auto const deadline = std::chrono::steady_clock::now() + startup_limit;
    while (text.find('\n') == std::string::npos) {
        // Worked out anew each round, so interruptions and partial lines cannot stretch the limit.
        auto const left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait forever. The cast drops fractions, so a
        // remainder under one millisecond also counts as expired.
        if (left.count() <= 0)
            return std::unexpected("the fake service did not report its port in time");
        pollfd waiting { fd, POLLIN, 0 };
        int const ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return std::unexpected(std::string("poll: ") + std::strerror(errno));
        // Not reported here; the next round finds no time left and returns the error.
        if (ready == 0)
            continue;
        std::array<char, 512> buffer {};
        ssize_t const got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes is end of file: every write end is closed, which here means the child is
        // gone.
        if (got <= 0)
            return std::unexpected("the fake service ended before reporting its port (is `npm ci` done in tests/?)");
        // A pipe may deliver the line in pieces, such as {"port": first and 4100} with the newline
        // later, so the loop gathers text until a newline shows up.
        text.append(buffer.data(), static_cast<size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

void init_curl_once()
{
    // curl's global set-up should run once, before any handle is used; call_once also makes
    // threads arriving at the same time wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// curl may deliver a body in several chunks, so each is appended. Any return value other than the
// number of bytes offered makes curl abort the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// curl calls this once per header line. The status line and the closing blank line have no colon
// and are skipped, while "Content-Type: text/plain" with its line ending becomes content-type and
// text/plain. Repeated headers stay separate entries, in order of arrival.
size_t collect_header(char* data, size_t size, size_t count, void* target)
{
    std::string_view line(data, size * count);
    auto const colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        static_cast<std::vector<std::pair<std::string, std::string>>*>(target)->emplace_back(
            std::move(name), std::string(value));
    }
    return size * count;
}

bool append_header(HeaderList& list, std::string const& header)
{
    // On failure curl returns null and leaves the old list as it was, still owned by `list`. On
    // success the result includes the old nodes, so ownership must be released before the reset,
    // which would otherwise free them.
    curl_slist* grown = curl_slist_append(list.get(), header.c_str());
    if (!grown)
        return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

// One complete exchange. Only a failure to get a response is an error; a 404 or 500 comes back as
// an ordinary HttpReply for the caller to judge.
std::expected<HttpReply, std::string> perform(std::string const& url, std::string_view method,
    std::optional<std::string> const& json_body, std::string_view bearer, long limit_ms)
{
    init_curl_once();
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return std::unexpected("curl_easy_init failed");

    HttpReply reply;
    HeaderList headers;
    if (!append_header(headers, "Accept: application/json"))
        return std::unexpected("out of memory");
    if (json_body && !append_header(headers, "Content-Type: application/json"))
        return std::unexpected("out of memory");
    if (!bearer.empty() && !append_header(headers, "Authorization: Bearer " + std::string(bearer)))
        return std::unexpected("out of memory");

    std::string const verb(method);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Replaces only the verb that is sent, not how curl handles the exchange. HEAD therefore also
    // needs NOBODY, or curl would wait for a body that does not come.
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, verb.c_str());
    if (verb == "HEAD")
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    // curl keeps the pointer rather than a copy, so the list has to live until the transfer is
    // over.
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*"); // loopback only, whatever the environment says
    // Keeps curl from using signals for its timeouts, which would disturb a process with several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, limit_ms);
    // A redirect is returned as it stands, so a test can look at its status and Location header.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply.headers);
    // POSTFIELDS is not copied either and points into the caller's string. It would switch the
    // method to POST, but the custom verb above still wins, so a PUT with a body goes out as PUT.
    // The explicit size spares curl from looking for a terminating zero.
    if (json_body) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, json_body->data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body->size()));
    }

    CURLcode const result = curl_easy_perform(curl.get());
    if (result != CURLE_OK)
        return std::unexpected(std::string(verb) + " " + url + ": " + curl_easy_strerror(result));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

// Makes a path fit for use as one query value: /api/me becomes %2Fapi%2Fme, so a question mark or
// ampersand inside it cannot split the query.
std::string query_escape(std::string_view text)
{
    init_curl_once();
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped)
        return {};
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

}

std::optional<std::string> HttpReply::header(std::string_view lower_case_name) const
{
    // The match is exact because collect_header has already lowered the stored names; a name with
    // capitals finds nothing. Of repeated headers the first is returned.
    for (auto const& [name, value] : headers) {
        if (name == lower_case_name)
            return value;
    }
    return std::nullopt;
}

std::expected<nlohmann::json, std::string> HttpReply::json() const
{
    // The last argument turns exceptions off, so bad input gives a discarded value that is
    // reported together with the body.
    auto parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        return std::unexpected("not JSON: " + body);
    return parsed;
}

// Any failure on the way returns an error with no child left running. On success the service has
// already reported its port.
std::expected<std::unique_ptr<FakeService>, std::string> FakeService::start()
{
    std::string const script = std::string(TALLOMER_SOURCE_DIR) + "/tests/fake-service/server.mjs";
    char const* node_override = std::getenv("TALLOMER_NODE");
    // A variable that is set but empty counts as unset, and `node` is then looked up on the PATH.
    std::string const node = node_override && *node_override ? node_override : "node";

    auto input = make_pipe();
    if (!input)
        return std::unexpected(input.error());
    auto output = make_pipe();
    if (!output)
        return std::unexpected(output.error());

    SpawnActions spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, input->read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, output->write.get(), STDOUT_FILENO);

    std::vector<std::string> args { node, script };
    // posix_spawn wants writable, null-terminated pointers; they lead into `args`, which must stay
    // unchanged until the spawn is done.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // The error number is the return value itself, not errno, hence strerror(spawned) below.
    int const spawned = ::posix_spawnp(&pid, node.c_str(), &spawn.actions, nullptr, argv.data(), environ);
    if (spawned != 0)
        return std::unexpected("could not run " + node + ": " + std::strerror(spawned));

    // Only the child keeps these ends now.
    input->read.reset();
    // If this process still held a write end, a child that died early would never produce end of
    // file, and read_first_line would sit out its whole limit.
    output->write.reset();

    auto line = read_first_line(output->read.get());
    if (!line) {
        // No FakeService exists yet whose destructor could stop the child, so both error paths do
        // it here.
        stop_and_reap(pid);
        return std::unexpected(line.error());
    }
    auto parsed = Json::parse(*line, nullptr, false);
    // The order matters: a discarded value is ruled out first, and contains() is false for
    // anything but an object, so the lookup of `port` runs only when the key is there.
    if (parsed.is_discarded() || !parsed.contains("port") || !parsed["port"].is_number_integer()) {
        stop_and_reap(pid);
        return std::unexpected("unexpected first line from the fake service: " + *line);
    }
    int const port = parsed["port"].get<int>();
    // The object takes over the input's write end, whose closing later tells the child to stop.
    // The output pipe closes on return, so only the first line is ever read.
    return std::unique_ptr<FakeService>(new FakeService(pid, input->write.release(), port));
}

FakeService::FakeService(int pid, int stdin_fd, int port)
    : m_pid(pid)
    , m_stdin_fd(stdin_fd)
    , m_port(port)
    , m_origin("http://127.0.0.1:" + std::to_string(port))
{
}

FakeService::~FakeService()
{
    // Closing its standard input is already a request to stop; the signal makes sure.
    if (m_stdin_fd >= 0)
        ::close(m_stdin_fd);
    stop_and_reap(m_pid);
}

std::expected<HttpReply, std::string> FakeService::request(std::string_view method, std::string_view path,
    std::optional<nlohmann::json> const& body, std::string_view bearer) const
{
    std::optional<std::string> text;
    if (body)
        text = body->dump();
    // The path is appended directly to the origin and must therefore begin with a slash.
    return perform(m_origin + std::string(path), method, text, bearer, request_limit_ms);
}

std::expected<nlohmann::json, std::string> FakeService::control(
    std::string_view method, std::string_view path, std::optional<nlohmann::json> const& body) const
{
    std::optional<std::string> text;
    if (body)
        text = body->dump();
    // A long-poll may hold the request up to its own timeout; leave room for it.
    auto reply = perform(m_origin + "/__control" + std::string(path), method, text, {}, request_limit_ms + 120'000);
    if (!reply)
        return std::unexpected(reply.error());
    // Parsed before the status is checked, because an error answer may carry a `message` worth
    // showing. An answer that is not JSON is thus an error even with status 200.
    auto json = reply->json();
    if (!json)
        return std::unexpected(json.error());
    if (reply->status != 200) {
        // dump() keeps the JSON quotes around a text message and also copes with one that is not a
        // string; without a message the raw body is shown.
        std::string message = json->is_object() && json->contains("message") ? json->at("message").dump() : reply->body;
        return std::unexpected("control " + std::string(method) + " " + std::string(path) + " answered "
            + std::to_string(reply->status) + ": " + message);
    }
    return json;
}

std::expected<void, std::string> FakeService::reset() const
{
    auto reply = control("POST", "/reset");
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<std::string, std::string> FakeService::issue_token(std::string_view user_id) const
{
    auto reply = control("POST", "/tokens", Json { { "userId", user_id } });
    if (!reply)
        return std::unexpected(reply.error());
    if (!reply->contains("token") || !reply->at("token").is_string())
        return std::unexpected("the fake answered no token");
    return reply->at("token").get<std::string>();
}

std::expected<void, std::string> FakeService::script(ScriptedAnswer const& answer) const
{
    Json wanted {
        { "method", answer.method },
        { "path", answer.path },
        { "status", answer.status },
        { "delayMs", answer.delay.count() },
        { "passthrough", answer.passthrough },
        { "closeConnection", answer.close_connection },
        { "hold", answer.hold },
    };
    // No count is sent as an explicit null, unlike the optional fields below, which are left out
    // when unset.
    wanted["times"] = answer.times ? Json(*answer.times) : Json(nullptr);
    if (answer.body)
        wanted["body"] = *answer.body;
    if (answer.content_type)
        wanted["contentType"] = *answer.content_type;
    if (answer.redirect_to)
        wanted["redirectTo"] = *answer.redirect_to;
    // Three cases: omit_date sends null and wins over a given date, a date alone is sent as text,
    // and with neither the key is absent.
    if (answer.omit_date)
        wanted["date"] = nullptr;
    else if (answer.date)
        wanted["date"] = *answer.date;
    auto reply = control("POST", "/scripts", wanted);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, std::string> FakeService::release_held() const
{
    auto reply = control("POST", "/scripts/release", Json::object());
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<nlohmann::json, std::string> FakeService::requests(std::string_view path) const
{
    // An empty path asks for the list without a filter.
    std::string query = path.empty() ? std::string("/requests") : "/requests?path=" + query_escape(path);
    auto reply = control("GET", query);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->at("requests");
}

std::expected<nlohmann::json, std::string> FakeService::wait_for_requests(
    std::string_view path, int count, std::chrono::milliseconds timeout) const
{
    std::ostringstream query;
    // The waiting is done by the service, which gets the timeout in the query. Keep it below the
    // 150 seconds control() allows, or curl gives up first.
    query << "/requests/wait?path=" << query_escape(path) << "&count=" << count << "&timeoutMs=" << timeout.count();
    auto reply = control("GET", query.str());
    if (!reply)
        return std::unexpected(reply.error());
    return reply->at("requests");
}

std::expected<nlohmann::json, std::string> FakeService::state() const
{
    return control("GET", "/state");
}

std::expected<void, std::string> FakeService::replace_state(nlohmann::json const& state) const
{
    auto reply = control("PUT", "/state", state);
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<void, std::string> FakeService::set_clock(std::string_view rfc3339, bool frozen) const
{
    // The time is passed on as text without a check here, so a refusal comes back as the error
    // from control().
    auto reply = control("POST", "/clock", Json { { "now", rfc3339 }, { "frozen", frozen } });
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

std::expected<nlohmann::json, std::string> FakeService::start_timer_elsewhere(std::string_view workspace_id,
    std::string_view project_code, std::string_view task_code, std::optional<std::string> section_id,
    std::string_view user_id) const
{
    Json body {
        { "workspaceId", workspace_id },
        { "userId", user_id },
        { "projectCode", project_code },
        { "taskCode", task_code },
    };
    // Without a section the key is left out rather than sent as null.
    if (section_id)
        body["sectionId"] = *section_id;
    auto reply = control("POST", "/timer/start", body);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->at("session");
}

std::expected<nlohmann::json, std::string> FakeService::stop_timer_elsewhere(
    std::string_view workspace_id, std::string_view end_reason, std::string_view user_id) const
{
    auto reply = control("POST", "/timer/stop",
        Json { { "workspaceId", workspace_id }, { "userId", user_id }, { "endReason", end_reason } });
    if (!reply)
        return std::unexpected(reply.error());
    return reply->at("session");
}

std::expected<int, std::string> FakeService::send_socket_frame(
    nlohmann::json const& frame, std::string_view workspace_id) const
{
    Json body { { "frame", frame } };
    // An empty workspace id means the frame is sent without naming a workspace. The result is the
    // `sent` number from the answer.
    if (!workspace_id.empty())
        body["workspaceId"] = workspace_id;
    auto reply = control("POST", "/ws/send", body);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->at("sent").get<int>();
}

}
