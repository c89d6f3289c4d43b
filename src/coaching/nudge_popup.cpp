/*
 * Shows the nudge as a small window and falls back to a system notification when the window cannot
 * be built or its page does not report ready in time. NUDGES holds a generation number and a
 * phase, and each show takes a new generation, which is also written into the window's label. The
 * phase goes from building to shown when the page calls nudge_ready, and to none when the popup is
 * closed or given up. A timer thread per popup and one per delayed close carry their generation
 * and check it before acting, so a timer left from an earlier popup finds itself stale and ends.
 */
#include "coaching/nudge_popup.h"

#include "host/raise_main.h"
#include "notify/native_notify.h"
#include "runtime/task_pool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>

namespace coaching::nudge_popup {

namespace {

// The same title and sound as the coach's other notifications.
constexpr const char* NOTIFICATION_TITLE = "Tallomer";

void notify_fallback(const host::AppHandle& app)
{
    (void)notify::native_notify::send(app, NOTIFICATION_TITLE, FALLBACK_TEXT, true);
}

std::optional<host::Monitor> primary_monitor(const host::AppHandle& app)
{
    // Any window can be asked for the primary monitor; another stands in when the main one is
    // gone. With no window at all the position stays unset.
    auto asker = app->window("main");
    if (!asker) {
        auto all = app->windows();
        if (all.empty())
            return std::nullopt;
        asker = all.front();
    }
    auto monitor = asker->primary_monitor();
    if (!monitor)
        return std::nullopt;
    return *monitor;
}

// Waits until `clock` reads `at` on its monotonic scale.
void sleep_until(runtime::Clock& clock, runtime::Instant at)
{
    // Rounded up so that the wait does not end just short of `at`; a time already past returns
    // without sleeping.
    const auto left = std::chrono::ceil<runtime::Millis>(at - clock.monotonic());
    if (left > runtime::Millis::zero())
        clock.sleep_for(left);
}

// Whether popup `generation`'s page has loaded; a window that is gone has nothing left to load.
bool page_loaded(const host::AppHandle& app, std::uint64_t generation)
{
    auto window = app->window(label_for(generation));
    // If the load state cannot be told, the page counts as loaded, which avoids asking for it
    // again on a guess.
    return !window || window->page_loaded().value_or(true);
}

// Waits out the popup's page, asking for it again while its load stalls, and
// then its life. One per show.
void popup_task(const host::AppHandle& app, std::uint64_t generation, bool built, runtime::Instant built_at)
{
    // The fallback is sent only if this generation could still be taken, so a nudge closed or
    // replaced in the meantime does not turn into a notification.
    if (!built) {
        if (with(generation, take).value_or(false))
            notify_fallback(app);
        return;
    }
    PopupTimes times { built_at, built_at };
    for (;;) {
        const Check where = with(generation, standing).value_or(Check::Stale);
        // The window is asked about its page only while the popup is building; in the other states
        // next_step does not use the answer.
        const bool loaded = where != Check::Building || page_loaded(app, generation);
        const auto now = app->clock().monotonic();
        const TimerStep step = next_step(where, loaded, times, now);
        switch (step.action) {
        case TimerAction::End:
            return;
        case TimerAction::Wait:
            sleep_until(app->clock(), step.until);
            break;
        case TimerAction::LoadAgain:
            if (auto window = app->window(label_for(generation)))
                (void)window->load_page_again();
            // Only the reload clock restarts. `built_at` stays, so repeated reloads cannot push
            // back the ready limit.
            times.asked_at = now;
            break;
        case TimerAction::ReadyLimit:
            // The phase is examined again with `check`, which also claims a popup that is still
            // building. The page may have reported ready since `standing` was read; then the loop
            // goes on and waits for the end of its life.
            switch (with(generation, check).value_or(Check::Stale)) {
            case Check::Stale:
                return;
            case Check::Building:
                // The page never said it was ready: the popup may be blank, so drop it.
                destroy_all(app);
                notify_fallback(app);
                return;
            case Check::Shown:
                break;
            }
            break;
        case TimerAction::LifeOver:
            // Taking the generation first means that a popup already closed elsewhere is left
            // alone here.
            if (with(generation, take).value_or(false))
                destroy_all(app);
            return;
        }
    }
}

std::atomic<std::size_t> TIMERS_ALIVE { 0 };

// Runs `body` on a thread of its own with a clone of the app handle, which is
// let go before the timer counts as ended.
void spawn_timer(const char* name, host::AppHandle app, std::function<void(const host::AppHandle&)> body)
{
    // Counted before the thread starts, so timers_alive includes a timer that has been requested
    // but has not begun to run.
    ++TIMERS_ALIVE;
    runtime::spawn_thread(name, [app = std::move(app), body = std::move(body)]() mutable {
        body(app);
        app.reset();
        --TIMERS_ALIVE;
    });
}

void spawn_popup_task(const host::AppHandle& app, std::uint64_t generation, bool built, runtime::Instant built_at)
{
    spawn_timer("nudge-popup", app,
        [generation, built, built_at](const host::AppHandle& app) { popup_task(app, generation, built, built_at); });
}

}

std::size_t timers_alive()
{
    return TIMERS_ALIVE.load();
}

// Claims the popup: of several callers with the same generation, the first gets true and sets the
// phase to none, so the others get false. Callers destroy or notify only after a true.
bool take(Nudges& nudges, std::uint64_t generation)
{
    if (nudges.generation != generation || nudges.phase == NudgePhase::None)
        return false;
    nudges.phase = NudgePhase::None;
    return true;
}

Check check(Nudges& nudges, std::uint64_t generation)
{
    if (nudges.generation != generation || nudges.phase == NudgePhase::None)
        return Check::Stale;
    // Unlike `standing`, this changes the state: a popup still building is given up here, so a
    // nudge_ready arriving afterwards no longer shows it.
    if (nudges.phase == NudgePhase::Building) {
        nudges.phase = NudgePhase::None;
        return Check::Building;
    }
    return Check::Shown;
}

Check standing(Nudges& nudges, std::uint64_t generation)
{
    if (nudges.generation != generation || nudges.phase == NudgePhase::None)
        return Check::Stale;
    return nudges.phase == NudgePhase::Building ? Check::Building : Check::Shown;
}

// Picks the timer's next action from the given state and times alone, without reading a clock or
// touching a window. Shown popups are measured against their lifetime, building ones against the
// ready limit and, while the page is not loaded, the load limit.
TimerStep next_step(Check standing, bool page_loaded, const PopupTimes& times, runtime::Instant now)
{
    switch (standing) {
    case Check::Stale:
        return { TimerAction::End };
    case Check::Shown: {
        const auto life_over = times.built_at + LIFETIME;
        if (now >= life_over)
            return { TimerAction::LifeOver };
        return { TimerAction::Wait, life_over };
    }
    case Check::Building:
        break;
    }
    const auto ready_limit = times.built_at + READY_LIMIT;
    // Tested before the load limit, so that a popup out of time is given up rather than reloaded
    // once more.
    if (now >= ready_limit)
        return { TimerAction::ReadyLimit };
    if (page_loaded)
        return { TimerAction::Wait, ready_limit };
    const auto load_limit = times.asked_at + LOAD_LIMIT;
    if (now >= load_limit)
        return { TimerAction::LoadAgain };
    // Whichever limit comes first. If, say, the load limit were 4 s and the ready limit 10 s, a
    // stalled page would be asked for again at 4 and 8, and the next wait would end at 10, not 12.
    return { TimerAction::Wait, std::min(load_limit, ready_limit) };
}

std::string label_for(std::uint64_t generation)
{
    return std::string(LABEL_PREFIX) + std::to_string(generation);
}

std::optional<std::uint64_t> generation_of(std::string_view label)
{
    if (!label.starts_with(LABEL_PREFIX))
        return std::nullopt;
    std::string_view digits = label.substr(LABEL_PREFIX.size());
    // One leading plus is accepted, so "+12" after the prefix reads as 12, while a lone "+" leaves
    // nothing and is refused.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the rest of the label and fit in 64 bits: "12a" stops early and an
    // oversized number sets the error, and both give no generation.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<host::LogicalPosition> placement(const std::optional<host::Monitor>& monitor)
{
    if (!monitor)
        return std::nullopt;
    // The work area is in physical pixels and the window position in logical ones, hence the
    // division; a scale of zero or less is taken as 1. A work area 3840 wide at x 0 with scale 2
    // has its right edge at 1920, and the popup sits WIDTH plus MARGIN to the left of that, MARGIN
    // below the top.
    const double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
    const double x = static_cast<double>(monitor->work_area_position.x) / scale;
    const double y = static_cast<double>(monitor->work_area_position.y) / scale;
    const double width = static_cast<double>(monitor->work_area_size.width) / scale;
    return host::LogicalPosition { x + width - WIDTH - MARGIN, y + MARGIN };
}

host::WindowConfig window_config(std::uint64_t generation, std::optional<host::LogicalPosition> position)
{
    host::WindowConfig config;
    config.label = label_for(generation);
    config.url = "index.html";
    config.title = "Tallomer";
    config.width = WIDTH;
    config.height = HEIGHT;
    config.resizable = false;
    // Built hidden: nudge_ready shows the window once its page has something to display, which
    // avoids a blank card.
    config.visible = false;
    config.transparent = true;
    config.shape_without_compositor = CARD;
    config.decorations = false;
    config.always_on_top = true;
    config.focus = false;
    config.focusable = false;
    config.visible_on_all_workspaces = true;
    // A passing panel, not an application window: it stays out of the task
    // list and the pager, where it would show as a second "Tallomer".
    config.skip_taskbar = true;
    config.shadow = false;
    config.position = position;
    config.init_script = VIEW_SCRIPT;
    return config;
}

void show(const host::AppHandle& app)
{
    close(app);

    std::uint64_t generation = 0;
    {
        auto locked = NUDGES.lock();
        if (!locked)
            return;
        // Raising the generation makes timers of earlier popups stale. The lock is released before
        // the window is built, so a close or a ready report can get in meanwhile.
        generation = ++(*locked)->generation;
        (*locked)->phase = NudgePhase::Building;
    }

    auto created = app->create_window(window_config(generation, placement(primary_monitor(app))));
    // Read after the window call returns, so the time spent building does not count against the
    // popup's limits.
    const auto built_at = app->clock().monotonic();
    if (!created) {
        spawn_popup_task(app, generation, false, built_at);
        return;
    }

    bool still_wanted = false;
    {
        auto locked = NUDGES.lock();
        // A shown phase is accepted as well as building, because the page may report ready before
        // create_window has returned here.
        still_wanted = locked && (*locked)->generation == generation && (*locked)->phase != NudgePhase::None;
    }
    if (!still_wanted) {
        // Closed or replaced while the window was being built.
        (void)(*created)->destroy();
        return;
    }
    spawn_popup_task(app, generation, true, built_at);
}

void nudge_ready(host::Window& window)
{
    const auto generation = generation_of(window.label());
    if (!generation)
        return;
    {
        auto locked = NUDGES.lock();
        if (!locked)
            return;
        // A report from an older popup, a second report or one after closing changes nothing and
        // shows no window.
        if ((*locked)->generation != *generation || (*locked)->phase != NudgePhase::Building)
            return;
        (*locked)->phase = NudgePhase::Shown;
    }
    // Re-asserted at showing time: some window managers drop the sticky state
    // of a window that was never mapped.
    (void)window.set_visible_on_all_workspaces(true);
    (void)window.show();
}

void close(const host::AppHandle& app)
{
    // The phase is cleared before the windows go, so timers and late ready reports find nothing to
    // act on. The windows are destroyed even if the lock fails.
    if (auto locked = NUDGES.lock())
        (*locked)->phase = NudgePhase::None;
    destroy_all(app);
}

void close_soon(const host::AppHandle& app)
{
    std::uint64_t generation = 0;
    {
        auto locked = NUDGES.lock();
        if (!locked || (*locked)->phase == NudgePhase::None)
            return;
        // The generation is noted now and checked after the delay, so a new nudge shown during the
        // wait is not closed by this timer.
        generation = (*locked)->generation;
    }
    const auto due = app->clock().monotonic() + CLOSE_SOON_DELAY;
    spawn_timer("nudge-close", app, [generation, due](const host::AppHandle& app) {
        sleep_until(app->clock(), due);
        if (with(generation, take).value_or(false))
            destroy_all(app);
    });
}

void destroy_all(const host::AppHandle& app)
{
    for (auto& window : app->windows()) {
        const std::string& label = window->label();
        if (label.size() >= LABEL_PREFIX.size() && label.starts_with(LABEL_PREFIX))
            (void)window->destroy();
    }
}

void on_main_window_event(const host::AppHandle& app, host::Window& window, host::WindowEvent event)
{
    if (window.label() != "main")
        return;
    if (event.kind == host::WindowEventKind::Destroyed)
        close(app);
    else if (event.kind == host::WindowEventKind::Focused)
        close_soon(app);
}

void nudge_open(const host::AppHandle& app)
{
    // Closed before raising: the main window's focus event then finds no popup in close_soon and
    // starts no needless timer.
    close(app);
    raise_main(app);
}

void nudge_close(const host::AppHandle& app)
{
    close(app);
}

}
