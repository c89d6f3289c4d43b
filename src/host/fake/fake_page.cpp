/*
 * Plays the part of a web page: calls, navigations and asset requests are queued to the UI loop
 * and handed to the app's callbacks there. Replies travel back through futures, so a thread that
 * waits for one must not be the UI thread that has yet to run the queued work. In the other
 * direction, events are read back from the scripts recorded for a window, by undoing the text form
 * in which they were delivered.
 */
#include "host/fake/fake_backend_internal.h"

#include "host/bridge_message.h"

namespace host::fake {

namespace {

constexpr std::string_view APP_ORIGIN = "tallomer://localhost/";

}

std::future<Reply> FakeBackend::invoke(
    const std::string& label, const std::string& name, Json args, bool from_app_origin)
{
    // std::function needs a copyable target and a promise can only be moved, so the promise is
    // held through a shared_ptr.
    auto answer = std::make_shared<std::promise<Reply>>();
    auto future = answer->get_future();
    m->post([shared = m, answer, label, name, args = std::move(args), from_app_origin]() mutable {
        {
            // The lock ends with this block, before the ipc callback runs: a handler that calls
            // back into a window takes the same mutex, which is not recursive.
            std::lock_guard lock(shared->mutex);
            auto it = shared->windows.find(label);
            if (it == shared->windows.end() || it->second.destroyed) {
                answer->set_value(std::unexpected("no window `" + label + "` to call from"));
                return;
            }
        }
        // A promise throws when it is set twice. exchange() returns the old value, so just the
        // first reply finds false and sets it, even if two replies race on different threads.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        IpcRequest request { label, from_app_origin, name, Payload(std::move(args)), [answer, answered](Reply reply) {
                                // A second answer would be a fault of the host; the page sees only the first.
                                if (!answered->exchange(true))
                                    answer->set_value(std::move(reply));
                            } };
        shared->callbacks.ipc(std::move(request));
    });
    return future;
}

std::future<Reply> FakeBackend::post_message(const std::string& label, std::string_view text)
{
    // Parsing happens on the calling thread. A message that does not parse never reaches the loop,
    // and its future already holds the error on return.
    auto message = parse_bridge_message(text);
    if (message)
        return invoke(label, message->name, std::move(message->payload));
    std::promise<Reply> refused;
    refused.set_value(std::unexpected(message.error()));
    return refused.get_future();
}

void FakeBackend::navigate(const std::string& label, const std::string& url)
{
    m->post([shared = m, label, url] {
        if (url.starts_with(APP_ORIGIN))
            return;
        {
            std::lock_guard lock(shared->mutex);
            shared->refused.push_back(url);
        }
        if (shared->callbacks.navigation_refused)
            shared->callbacks.navigation_refused(url);
    });
}

std::future<std::optional<Asset>> FakeBackend::fetch(const std::string& path)
{
    auto answer = std::make_shared<std::promise<std::optional<Asset>>>();
    auto future = answer->get_future();
    m->post([shared = m, answer, path] {
        answer->set_value(shared->callbacks.serve ? shared->callbacks.serve(path) : std::nullopt);
    });
    return future;
}

std::vector<std::string> FakeBackend::refused_navigations() const
{
    std::lock_guard lock(m->mutex);
    return m->refused;
}

std::vector<DeliveredEvent> FakeBackend::events_delivered(const std::string& label) const
{
    std::vector<DeliveredEvent> events;
    // window_state() returns a copy, so parsing runs without the lock. A destroyed window still
    // yields its events, an unknown label an empty list.
    if (auto state = window_state(label))
        for (const auto& script : state->scripts)
            if (auto event = parse_delivery_script(script))
                events.push_back(std::move(*event));
    return events;
}

std::optional<DeliveredEvent> parse_delivery_script(std::string_view script)
{
    // The form host::deliver_event_script writes:
    //   <guard>.deliver({event:<JSON string>,payload:<JSON>});
    constexpr std::string_view head = "window.__TALLOMER_IPC__&&window.__TALLOMER_IPC__.deliver({event:";
    constexpr std::string_view middle = ",payload:";
    constexpr std::string_view tail = "});";
    if (!script.starts_with(head) || !script.ends_with(tail))
        return std::nullopt;
    // The head ends in a colon and the tail has none, so the two cannot overlap and this length
    // cannot wrap below zero.
    std::string_view rest = script.substr(head.size(), script.size() - head.size() - tail.size());
    if (rest.empty() || rest.front() != '"')
        return std::nullopt;
    // Finds the closing quote, stepping over escaped characters. For "a\"b" the index goes 1, 2,
    // then 4 past the escaped quote, and stops at 5. A backslash at the very end can carry it
    // beyond the text, hence the >= below.
    std::size_t end = 1;
    while (end < rest.size() && rest[end] != '"')
        end += rest[end] == '\\' ? 2 : 1;
    if (end >= rest.size())
        return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is_string() below turns away.
    const Json event = Json::parse(rest.substr(0, end + 1), nullptr, false);
    rest.remove_prefix(end + 1);
    if (!event.is_string() || !rest.starts_with(middle))
        return std::nullopt;
    rest.remove_prefix(middle.size());
    Json payload = Json::parse(rest, nullptr, false);
    if (payload.is_discarded())
        return std::nullopt;
    return DeliveredEvent { event.get<std::string>(), std::move(payload) };
}

}
