#include "coaching/running.h"

#include "coaching/nudge_popup.h"
#include "net/url.h"
#include "runtime/log.h"
#include "sync/activity_sync.h"
#include "tracking/tracker.h"

#include <cctype>
#include <exception>
#include <future>

namespace coaching::running {

namespace {

namespace log = runtime::log;

std::optional<std::string> text_at(const host::Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

host::Json optional_text(const std::optional<std::string>& value)
{
    return value ? host::Json(*value) : host::Json(nullptr);
}

// Reads `count` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count)
{
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::int64_t millis_since_epoch(runtime::WallTime t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}

host::Json to_json(const Running& running)
{
    host::Json json = host::Json::object();
    json["id"] = running.id;
    json["workspaceId"] = running.workspace_id;
    json["projectCode"] = running.project_code;
    json["taskCode"] = running.task_code;
    json["taskTitle"] = running.task_title;
    json["sectionId"] = optional_text(running.section_id);
    json["sectionName"] = optional_text(running.section_name);
    json["startedAt"] = running.started_at;
    json["elapsed"] = running.elapsed;
    json["observedAtMs"] = running.observed_at_ms;
    return json;
}

std::optional<runtime::WallTime> parse_rfc3339(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const char sep = text[10];
    if (sep != 'T' && sep != 't' && sep != ' ')
        return std::nullopt;

    const std::chrono::year_month_day date { std::chrono::year { *year }, std::chrono::month { unsigned(*month) },
        std::chrono::day { unsigned(*day) } };
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;

    std::size_t pos = 19;
    std::chrono::nanoseconds fraction { 0 };
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        std::int64_t scale = 100'000'000;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            fraction += std::chrono::nanoseconds { (text[pos] - '0') * scale };
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    if (pos >= text.size())
        return std::nullopt;

    std::chrono::minutes offset { 0 };
    const char zone = text[pos];
    if (zone == 'Z' || zone == 'z') {
        ++pos;
    } else if (zone == '+' || zone == '-') {
        auto oh = digits(text, pos + 1, 2);
        auto om = digits(text, pos + 4, 2);
        if (!oh || !om || text[pos + 3] != ':' || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = std::chrono::hours { *oh } + std::chrono::minutes { *om };
        if (zone == '-')
            offset = -offset;
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const auto local = std::chrono::sys_days { date } + std::chrono::hours { *hour } + std::chrono::minutes { *minute }
        + std::chrono::seconds { *second } + fraction;
    return std::chrono::time_point_cast<runtime::WallTime::duration>(local - offset);
}

std::vector<std::string> workspace_ids(const host::Json& array)
{
    std::vector<std::string> ids;
    if (!array.is_array())
        return ids;
    for (const auto& element : array) {
        if (!element.is_object())
            continue;
        if (auto id = text_at(element, "id"))
            ids.push_back(std::move(*id));
    }
    return ids;
}

std::optional<Running> read_running(const host::Json& reply, const std::string& workspace_id,
    std::optional<runtime::WallTime> service_time, const runtime::Clock& clock)
{
    if (!reply.is_object())
        return std::nullopt;
    auto data_it = reply.find("data");
    if (data_it == reply.end() || !data_it->is_object())
        return std::nullopt;
    const host::Json& data = *data_it;

    auto started_text = text_at(data, "startedAt");
    if (!started_text)
        return std::nullopt;
    auto started = parse_rfc3339(*started_text);
    if (!started)
        return std::nullopt;
    auto id = text_at(data, "id");
    auto project = text_at(data, "projectCode");
    auto task = text_at(data, "taskCode");
    if (!id || !project || !task)
        return std::nullopt;

    Running running;
    running.id = std::move(*id);
    running.workspace_id = workspace_id;
    running.project_code = std::move(*project);
    running.task_code = std::move(*task);
    running.task_title = text_at(data, "taskTitle").value_or("");
    running.section_id = text_at(data, "sectionId");
    running.section_name = text_at(data, "sectionName");
    running.started_at = std::move(*started_text);

    const runtime::WallTime reference = service_time.value_or(clock.now());
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(reference - *started).count();
    running.elapsed = elapsed < 0 ? 0 : elapsed;
    running.observed_at_ms = millis_since_epoch(clock.now());
    return running;
}

std::string current_timer_path(std::string_view workspace_id)
{
    return "/workspaces/" + net::encode_path_segment(workspace_id) + "/time/timer/current";
}

Lookup pick_running(const std::vector<Lookup>& outcomes)
{
    bool failed = false;
    for (const auto& outcome : outcomes) {
        if (outcome) {
            if (*outcome)
                return *outcome;
            continue;
        }
        const timer::Fail& fail = outcome.error();
        if (fail.is_status(402) || fail.is_status(403) || fail.is_status(404))
            continue;
        failed = true;
    }
    if (failed)
        return std::unexpected(timer::Fail::other("a workspace could not be asked"));
    return std::optional<Running> {};
}

Lookup find_running_in(
    const std::vector<std::string>& workspace_ids, const std::function<Lookup(const std::string&)>& ask)
{
    // Own threads rather than the task pool: a lookup that runs inside a pool
    // task must not wait on work queued behind itself.
    std::vector<std::future<Lookup>> pending;
    pending.reserve(workspace_ids.size());
    for (const auto& id : workspace_ids)
        pending.push_back(std::async(std::launch::async, [&ask, id] { return ask(id); }));

    std::vector<Lookup> outcomes;
    outcomes.reserve(pending.size());
    for (auto& task : pending) {
        try {
            outcomes.push_back(task.get());
        } catch (const std::exception& e) {
            outcomes.push_back(std::unexpected(timer::Fail::other(e.what())));
        }
    }
    return pick_running(outcomes);
}

Lookup find_running_in(const host::AppHandle& app, const std::vector<std::string>& workspace_ids)
{
    return find_running_in(workspace_ids, [&app](const std::string& workspace) -> Lookup {
        auto reply = timer::get_dated(app, current_timer_path(workspace));
        if (!reply)
            return std::unexpected(reply.error());
        return read_running(reply->body, workspace, reply->service_clock, app->clock());
    });
}

Lookup find_running(const host::AppHandle& app)
{
    auto list = timer::get_json(app, "/workspaces");
    if (!list)
        return std::unexpected(list.error());
    std::vector<std::string> ids;
    if (list->is_object()) {
        if (auto data = list->find("data"); data != list->end())
            ids = workspace_ids(*data);
    }
    if (ids.empty())
        return std::optional<Running> {};
    return find_running_in(app, ids);
}

HeldNow held_now(timer::SessionState& sessions)
{
    auto active = sessions.active.lock();
    if (!active || !**active)
        return std::nullopt;
    return (**active)->session_id;
}

HeldNow held_now(const host::AppHandle& app)
{
    auto sessions = app->try_state<timer::SessionState>();
    if (!sessions)
        return std::nullopt;
    return held_now(*sessions);
}

bool may_adopt(const std::optional<timer::ActiveSession>& active, bool recording_allowed, const std::string& running_id,
    const std::optional<std::string>& previous)
{
    if (!recording_allowed)
        return false;
    if (!active)
        return !previous;
    if (!active->session_id)
        return false;
    return *active->session_id != running_id && previous && *previous == *active->session_id;
}

timer::ActiveSession adopted_session(const Running& running, runtime::WallTime now)
{
    return timer::ActiveSession { running.workspace_id, running.id, parse_rfc3339(running.started_at).value_or(now),
        now };
}

AdoptIo adopt_io_for(const host::AppHandle& app)
{
    AdoptIo io;
    io.clock = &app->clock();
    io.begin_tracking = [app](const Running& running) {
        return tracking::begin_tracking(app, running.id, running.task_code, running.workspace_id);
    };
    io.begin_activity_sync = [app](const Running& running) {
        return activity_sync::begin_activity_sync(app, running.workspace_id, running.project_code);
    };
    io.close_nudge = [app] { nudge_popup::close(app); };
    io.emit_adopted = [app](const host::Json& payload) { app->emit(std::string(ADOPTED_EVENT), payload); };
    return io;
}

bool adopt(timer::SessionState& sessions, const AdoptIo& io, const Running& running,
    const std::optional<std::string>& previous)
{
    {
        auto active = sessions.active.lock();
        if (!active)
            return false;
        const bool allowed = RECORDING_ALLOWED.load();
        if (!may_adopt(**active, allowed, running.id, previous))
            return false;
        **active = adopted_session(running, io.clock->now());

        // Under the session lock, so nobody sees the new session without its tracking.
        if (io.begin_tracking) {
            if (auto started = io.begin_tracking(running); !started)
                log::warn(LOG_TARGET, "Adopt: tracker did not start: " + started.error());
        }
        if (io.begin_activity_sync) {
            if (auto started = io.begin_activity_sync(running); !started)
                log::warn(LOG_TARGET, "Adopt: uploads did not start: " + started.error());
        }
    }
    if (io.close_nudge)
        io.close_nudge();
    log::info(LOG_TARGET, "Adopt: timing session " + running.id + " (started elsewhere)");
    if (io.emit_adopted)
        io.emit_adopted(host::Json(running.id));
    return true;
}

bool adopt(const host::AppHandle& app, const Running& running, const std::optional<std::string>& previous)
{
    auto sessions = app->try_state<timer::SessionState>();
    if (!sessions)
        return false;
    return adopt(*sessions, adopt_io_for(app), running, previous);
}

HeldCheck check_held(const std::string& workspace_id, const std::string& session_id,
    const std::function<std::expected<std::optional<Running>, timer::Fail>(const std::string& workspace)>&
        ask_workspace,
    const std::function<Lookup()>& ask_everywhere)
{
    auto judge = [&session_id](const Running& running) {
        if (running.id == session_id)
            return HeldCheck { HeldCheck::Kind::Held, std::nullopt };
        return HeldCheck { HeldCheck::Kind::Replaced, running };
    };
    auto here = ask_workspace(workspace_id);
    if (!here)
        return { HeldCheck::Kind::NoAnswer, std::nullopt };
    if (*here)
        return judge(**here);
    auto anywhere = ask_everywhere();
    if (!anywhere)
        return { HeldCheck::Kind::NoAnswer, std::nullopt };
    if (!*anywhere)
        return { HeldCheck::Kind::NowhereRunning, std::nullopt };
    return judge(**anywhere);
}

HeldCheck check_held(const host::AppHandle& app, const std::string& workspace_id, const std::string& session_id)
{
    return check_held(
        workspace_id, session_id,
        [&app](const std::string& workspace) -> std::expected<std::optional<Running>, timer::Fail> {
            auto reply = timer::get_dated(app, current_timer_path(workspace));
            if (!reply)
                return std::unexpected(reply.error());
            return read_running(reply->body, workspace, reply->service_clock, app->clock());
        },
        [&app] { return find_running(app); });
}

std::expected<host::Json, std::string> sync_running_timer(const SyncIo& io)
{
    const HeldNow before = io.held_now();
    auto found = io.find_running();
    if (!found)
        return std::unexpected(std::string(ASK_FAILED));

    host::Json reply = host::Json::object();
    if (!*found) {
        reply["running"] = nullptr;
        reply["holding"] = false;
        reply["needsNotice"] = false;
        return reply;
    }
    const Running& running = **found;
    const bool held_before = before && *before && **before == running.id;
    if (!held_before) {
        std::optional<std::string> previous = before ? *before : std::nullopt;
        (void)io.adopt(running, previous);
    }
    const HeldNow after = io.held_now();
    const bool holding = after && *after && **after == running.id;
    reply["running"] = to_json(running);
    reply["holding"] = holding;
    reply["needsNotice"] = !holding && !RECORDING_ALLOWED.load();
    return reply;
}

std::expected<host::Json, std::string> sync_running_timer(const host::AppHandle& app)
{
    SyncIo io;
    io.held_now = [&app] { return held_now(app); };
    io.find_running = [&app] { return find_running(app); };
    io.adopt = [&app](const Running& running, const std::optional<std::string>& previous) {
        return adopt(app, running, previous);
    };
    return sync_running_timer(io);
}

}
