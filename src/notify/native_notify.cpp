/*
 * Sends desktop notifications and reports their permission through the platform's notifier,
 * without letting a slow notifier hold up the caller for longer than a limit. Each call first asks
 * usable_notifier for a notifier and has a fixed answer for when there is none. Calls that may
 * block go through within, which runs them on a thread of their own. Results there have two
 * layers: an empty optional means the time ran out, and an error inside it means the call itself
 * failed.
 */
#include "notify/native_notify.h"

#include "platform/platform.h"
#include "runtime/log.h"
#include "runtime/task_pool.h"

#include <iostream>
#include <mutex>

namespace notify::native_notify {

namespace {

constexpr const char* TARGET = "notify::native_notify";

std::shared_ptr<platform::Notifier> usable_notifier(const host::AppHandle& app)
{
    auto notifier = app->platform().notifier;
    if (!notifier || !notifier->available())
        return nullptr;
    return notifier;
}

// Runs `work` on a thread of its own and waits for it on the app's clock for at
// most `limit`. None when the limit passed first; an error when the work failed.
template<typename T>
std::optional<host::Result<T>> within(
    const host::AppHandle& app, runtime::Millis limit, std::function<host::Result<T>()> work)
{
    // Shared by the caller and the thread, since either may finish first. After a time-out the
    // thread still holds it and can store its late result there. For the same reason `work` must
    // own all it uses and not refer to the caller's locals.
    struct Outcome {
        std::mutex mutex;
        std::optional<host::Result<T>> result;
        runtime::StopSender done;
    };
    auto outcome = std::make_shared<Outcome>();
    const auto done = outcome->done.signal();
    runtime::spawn_thread("notify-call", [outcome, work = std::move(work)] {
        // This text remains when something other than a std::exception is thrown.
        host::Result<T> result = std::unexpected("the notification task failed");
        try {
            result = work();
        } catch (const std::exception& e) {
            result = std::unexpected(std::string("the notification task failed: ") + e.what());
        } catch (...) {
        }
        {
            std::lock_guard lock(outcome->mutex);
            outcome->result = std::move(result);
        }
        // Signalled only after the result is stored, so a caller woken by it finds the result in
        // place.
        outcome->done.request_stop();
    });
    app->clock().wait_for(limit, done);
    // Needed even after a time-out, as the thread may be storing its result at this moment. A
    // result that arrives just after the limit is still returned.
    std::lock_guard lock(outcome->mutex);
    return outcome->result;
}

// Runs when a notification is activated, which can be long after send returned; if the app is gone
// by then, nothing happens.
void show_main(const std::weak_ptr<host::App>& weak)
{
    auto app = weak.lock();
    if (!app)
        return;
    if (auto main = app->window("main")) {
        (void)main->show();
        (void)main->set_focus();
    }
}

}

std::string status_text(platform::AuthorizationStatus status)
{
    using enum platform::AuthorizationStatus;
    switch (status) {
    case NotDetermined:
        return "notDetermined";
    case Denied:
        return "denied";
    case Authorized:
        return "authorized";
    case Provisional:
        return "provisional";
    case Unsupported:
        return "unsupported";
    case Unknown:
        // Leaves the switch so that Unknown and a value outside the enum share the return below.
        break;
    }
    return "unknown";
}

// The time in nanoseconds serves as the number, pushed up when the clock stands still or goes
// back: after 100, a second call at 100 gives 101, and one at 90 then gives 102. The lock keeps
// two threads from taking the same number.
std::string next_identifier(runtime::WallTime now)
{
    static std::mutex mutex;
    static std::uint64_t last = 0;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    std::uint64_t value = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
    {
        std::lock_guard lock(mutex);
        if (last != 0 && value <= last)
            value = last + 1;
        last = value;
    }
    return "hourlooms-" + std::to_string(value);
}

void init(const host::AppHandle& app)
{
    // A failed install is only reported; the app carries on, and later calls test for a usable
    // notifier themselves.
    auto notifier = app->platform().notifier;
    if (!notifier || !notifier->install())
        std::cerr << "[native_notify] unbundled dev binary \u2014 native notifications disabled\n";
}

host::Status send(const host::AppHandle& app, const std::string& title, const std::string& body, bool sound)
{
    auto notifier = usable_notifier(app);
    // Having no notifier counts as success, so callers see no error when the notification is
    // merely printed.
    if (!notifier) {
        std::cerr << "[native_notify] (dev, unbundled) notification suppressed: " << title << "\n";
        return {};
    }
    platform::Notification notification { next_identifier(app->clock().now()), title, body, sound };
    // The click handler holds the app weakly, so a notification still waiting for a click does not
    // keep the app alive.
    std::weak_ptr<host::App> weak = app;
    auto sent = within<bool>(app, SEND_LIMIT, [notifier, notification, weak]() -> host::Result<bool> {
        auto posted = notifier->send(notification, [weak] { show_main(weak); });
        if (!posted)
            return std::unexpected(posted.error());
        return true;
    });
    // Running out of time does not cancel the call, so the notification may still appear after
    // this error.
    if (!sent)
        return std::unexpected("Notification failed: the notification server did not answer in time");
    if (!*sent) {
        runtime::log::warn(TARGET, "Notify: " + sent->error());
        return std::unexpected(sent->error());
    }
    return {};
}

host::Reply native_notification_send(const host::AppHandle& app, const std::string& title,
    const std::optional<std::string>& body, std::optional<bool> sound)
{
    if (auto sent = send(app, title, body.value_or(""), sound.value_or(false)); !sent)
        return std::unexpected(sent.error());
    return host::Json(nullptr);
}

// Asks the user when `prompt` is set, otherwise only reads the current status, where provisional
// permission counts as granted. No notifier and no answer in time both give false; a call that
// failed gives an error.
host::Reply native_notification_permission(const host::AppHandle& app, bool prompt)
{
    auto notifier = usable_notifier(app);
    if (!notifier)
        return false;
    std::function<host::Result<bool>()> work;
    if (prompt)
        work = [notifier]() -> host::Result<bool> { return notifier->request_authorization(); };
    else
        work = [notifier]() -> host::Result<bool> {
            const auto status = notifier->authorization_status();
            return status == platform::AuthorizationStatus::Authorized
                || status == platform::AuthorizationStatus::Provisional;
        };
    // Asking has a limit of its own, apart from the one for reading the status.
    auto granted = within<bool>(app, prompt ? REQUEST_LIMIT : STATUS_LIMIT, std::move(work));
    if (!granted)
        return false;
    if (!*granted)
        return std::unexpected(granted->error());
    return **granted;
}

host::Reply notification_status(const host::AppHandle& app)
{
    auto notifier = usable_notifier(app);
    if (!notifier)
        return "unsupported";
    auto status = within<std::string>(app, STATUS_LIMIT,
        [notifier]() -> host::Result<std::string> { return status_text(notifier->authorization_status()); });
    // "timeout" comes only from here; the other words are those of status_text.
    if (!status)
        return "timeout";
    if (!*status)
        return std::unexpected(status->error());
    return **status;
}

}
