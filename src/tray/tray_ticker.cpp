#include "tray/tray_ticker.h"

#include "tray/tray.h"

#include <chrono>
#include <cstdio>

namespace tray {

std::string format_tray_title(std::int64_t seconds)
{
    const std::int64_t t = std::max<std::int64_t>(0, seconds);
    const std::int64_t h = t / 3600;
    const std::int64_t m = t % 3600 / 60;
    const std::int64_t s = t % 60;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
            static_cast<long long>(s));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
    return text;
}

std::int64_t seconds_after(std::int64_t base, runtime::Millis since)
{
    return base + std::max<std::int64_t>(0, std::chrono::floor<std::chrono::seconds>(since).count());
}

TrayTicker::TrayTicker(runtime::Clock& clock, Show show)
    : m_clock(clock)
    , m_show(std::move(show))
{
}

TrayTicker::~TrayTicker()
{
    stop();
}

void TrayTicker::stop()
{
    if (m_stop)
        m_stop->request_stop();
    if (m_thread.joinable())
        m_thread.join();
    m_stop.reset();
}

bool TrayTicker::current(std::uint64_t handover) const
{
    std::lock_guard lock(m_mutex);
    return m_ticking && m_handover == handover;
}

void TrayTicker::hand_over(std::optional<std::int64_t> elapsed)
{
    stop();
    const auto since = m_clock.monotonic();
    std::uint64_t handover = 0;
    bool hosted = false;
    {
        std::lock_guard lock(m_mutex);
        handover = ++m_handover;
        m_ticking = elapsed.has_value();
        m_base = elapsed.value_or(0);
        m_since = since;
        hosted = m_hosted;
    }
    if (elapsed && hosted)
        start(*elapsed, since, handover);
}

void TrayTicker::set_hosted(bool hosted)
{
    stop();
    std::unique_lock lock(m_mutex);
    m_hosted = hosted;
    if (!hosted || !m_ticking)
        return;
    const auto base = m_base;
    const auto since = m_since;
    const auto handover = m_handover;
    lock.unlock();
    start(base, since, handover);
}

void TrayTicker::start(std::int64_t base, runtime::Instant since, std::uint64_t handover)
{
    m_stop.emplace();
    m_thread = std::thread([this, base, since, handover, signal = m_stop->signal()] {
        const auto at = [&] { return std::chrono::floor<runtime::Millis>(m_clock.monotonic() - since); };
        // The second in force now, at once: at the hand-over, the handed one.
        const auto first = at();
        m_show(format_tray_title(seconds_after(base, first)), handover);
        for (std::int64_t next = std::max<std::int64_t>(0, first.count() / 1000) + 1;; ++next) {
            const auto due = since + std::chrono::seconds(next);
            const auto wait = std::chrono::ceil<runtime::Millis>(due - m_clock.monotonic());
            if (wait.count() > 0 && m_clock.wait_for(wait, signal))
                return;
            if (signal.stop_requested())
                return;
            const auto elapsed = at();
            m_show(format_tray_title(seconds_after(base, elapsed)), handover);
            // A late wake (a suspended machine) goes on from the second it woke in.
            next = std::max<std::int64_t>(next, elapsed.count() / 1000);
        }
    });
}

host::Status tick_tray_title(const host::AppHandle& app, std::optional<std::int64_t> elapsed)
{
    auto ticker = app->try_state<TrayTicker>();
    if (!ticker) {
        if (!elapsed)
            return {};
        std::weak_ptr<host::App> weak = app;
        ticker = std::make_shared<TrayTicker>(app->clock(), [weak](const std::string& title, std::uint64_t handover) {
            auto held = weak.lock();
            if (!held)
                return;
            held->post([weak, title, handover] {
                auto app = weak.lock();
                if (!app)
                    return;
                // A title of a hand-over the page has taken back must not overwrite the page's.
                if (auto current = app->try_state<TrayTicker>(); current && current->current(handover))
                    (void)update_tray_title(app, title);
            });
        });
        auto tray = app->tray(TRAY_ID);
        ticker->set_hosted(tray && tray->hosted());
        app->manage(ticker);
    }
    ticker->hand_over(elapsed);
    return {};
}

}
