#pragma once

// A running fake Tallomer service for integration and end-to-end tests.
//
// `FakeService::start()` runs `node tests/fake-service/server.mjs` (found under
// TALLOMER_SOURCE_DIR; the node binary is "node" on PATH unless TALLOMER_NODE names
// another) and waits for the port it prints. The process is tied to this object: its
// standard input is a pipe that only we hold, so it also ends if the test process
// dies, and the destructor stops and reaps it.
//
// Point the program under test at it with origin(), api_base(), ws_base() and
// releases_base(). The control helpers speak the fake's "/__control" interface
// (tests/fake-service/README.md).

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallomer::testing {

// One scripted answer: the next `times` requests that match `method` and `path`
// get it instead of (or, with `passthrough`, on top of) the service's own answer.
struct ScriptedAnswer {
    std::string method { "*" };
    std::string path; // the whole path on the origin, e.g. "/api/workspaces/ws_acme/time/timer/current"
    int status { 200 };
    std::optional<nlohmann::json> body {}; // a JSON string goes out as raw text; anything else as JSON
    std::optional<std::string> content_type {};
    std::optional<std::string> date {}; // the "Date" header, sent exactly as given
    bool omit_date { false }; // send no "Date" header at all
    std::chrono::milliseconds delay { 0 };
    std::optional<int> times { 1 }; // nullopt: every matching request from now on
    bool passthrough { false }; // keep the real answer; apply only delay, date and headers
    bool close_connection { false }; // drop the connection instead of answering
    bool hold { false }; // answer only after release_held(): a service that is "still thinking"
    std::optional<std::string> redirect_to {}; // a redirect there ("Location"); `status` must be a 3xx
};

struct HttpReply {
    long status { 0 };
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case

    std::optional<std::string> header(std::string_view lower_case_name) const;
    std::expected<nlohmann::json, std::string> json() const;
};

class FakeService {
public:
    static std::expected<std::unique_ptr<FakeService>, std::string> start();

    ~FakeService();
    FakeService(FakeService const&) = delete;
    FakeService& operator=(FakeService const&) = delete;
    FakeService(FakeService&&) = delete;
    FakeService& operator=(FakeService&&) = delete;

    int port() const { return m_port; }
    std::string const& origin() const { return m_origin; } // "http://127.0.0.1:PORT"
    std::string api_base() const { return m_origin + "/api"; }
    std::string ws_base() const { return "ws://127.0.0.1:" + std::to_string(m_port); }
    std::string releases_base() const { return m_origin + "/releases/hourlooms-app"; }
    // Any request to the fake, path relative to origin(); a bearer token is sent when given.
    std::expected<HttpReply, std::string> request(std::string_view method, std::string_view path,
        std::optional<nlohmann::json> const& body = std::nullopt, std::string_view bearer = {}) const;

    // The control interface: `path` follows "/__control", e.g. "/reset". Fails on any
    // status other than 200, with the fake's message.
    std::expected<nlohmann::json, std::string> control(
        std::string_view method, std::string_view path, std::optional<nlohmann::json> const& body = std::nullopt) const;

    std::expected<void, std::string> reset() const;
    // A bearer token for a seeded user ("usr_demo", "usr_sam"), skipping the browser sign-in.
    std::expected<std::string, std::string> issue_token(std::string_view user_id = "usr_demo") const;
    std::expected<void, std::string> script(ScriptedAnswer const& answer) const;
    // Lets every request a `hold` script is holding have its answer.
    std::expected<void, std::string> release_held() const;
    // Requests received (oldest first), optionally only those with this exact path.
    std::expected<nlohmann::json, std::string> requests(std::string_view path = {}) const;
    // Waits until `count` requests with this path have been answered, or the time is up;
    // answers the list either way.
    std::expected<nlohmann::json, std::string> wait_for_requests(
        std::string_view path, int count, std::chrono::milliseconds timeout) const;
    std::expected<nlohmann::json, std::string> state() const;
    std::expected<void, std::string> replace_state(nlohmann::json const& state) const;
    // Sets the service's clock; `frozen` keeps it there until the next change.
    std::expected<void, std::string> set_clock(std::string_view rfc3339, bool frozen) const;
    // A timer started or stopped "elsewhere" (the web, another device) for a user.
    std::expected<nlohmann::json, std::string> start_timer_elsewhere(std::string_view workspace_id,
        std::string_view project_code, std::string_view task_code, std::optional<std::string> section_id = std::nullopt,
        std::string_view user_id = "usr_demo") const;
    std::expected<nlohmann::json, std::string> stop_timer_elsewhere(std::string_view workspace_id,
        std::string_view end_reason = "stopped", std::string_view user_id = "usr_demo") const;
    // Sends a frame on the live sockets of a workspace (all sockets when empty);
    // answers how many sockets got it.
    std::expected<int, std::string> send_socket_frame(
        nlohmann::json const& frame, std::string_view workspace_id = {}) const;

private:
    FakeService(int pid, int stdin_fd, int port);

    int m_pid { -1 };
    int m_stdin_fd { -1 };
    int m_port { 0 };
    std::string m_origin;
};

}
