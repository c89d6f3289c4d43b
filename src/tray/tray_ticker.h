#pragma once
// Advances the tray title once a second while the page that normally does it is
// hidden, so a minimised window is not woken every second. The page hands the
// current second over with tick_tray_title and takes it back with null.

#include "host/app.h"
#include "runtime/clock.h"
#include "runtime/signal.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tray {

// "1:05:09" past an hour, else "05:09"; negative counts as 0.
std::string format_tray_title(std::int64_t seconds);

// The whole seconds to show `since` after `base` was handed over.
std::int64_t seconds_after(std::int64_t base, runtime::Millis since);

class TrayTicker {
public:
    // `show` gets each new title with the hand-over it belongs to; it runs on the ticking thread.
    using Show = std::function<void(const std::string& title, std::uint64_t handover)>;

    TrayTicker(runtime::Clock& clock, Show show);
    ~TrayTicker();
    TrayTicker(const TrayTicker&) = delete;
    TrayTicker& operator=(const TrayTicker&) = delete;

    // Starts ticking from `elapsed` seconds (replacing any earlier hand-over), or stops with none.
    void hand_over(std::optional<std::int64_t> elapsed);
    // Whether `handover` is still the one in force; a title of an ended one is dropped.
    bool current(std::uint64_t handover) const;
    // Without a tray host the title shows nowhere, so the ticker rests; when one
    // takes the icon it shows the running second at once and ticks on.
    void set_hosted(bool hosted);

private:
    void stop();
    void start(std::int64_t base, runtime::Instant since, std::uint64_t handover);

    runtime::Clock& m_clock;
    Show m_show;
    mutable std::mutex m_mutex;
    std::uint64_t m_handover { 0 };
    bool m_ticking { false };
    bool m_hosted { true };
    // The hand-over in force: its second and when it came.
    std::int64_t m_base { 0 };
    runtime::Instant m_since {};
    std::optional<runtime::StopSender> m_stop;
    std::thread m_thread;
};

// The body of tick_tray_title: the app's one ticker, set on the main thread.
host::Status tick_tray_title(const host::AppHandle& app, std::optional<std::int64_t> elapsed);

}
