// One tracking tick's foreground probe, and one idle-time probe, with the real
// X11 probes against the X server DISPLAY names (run it under xvfb-run). The
// bench plays the window manager: it publishes a stacking list of ordinary
// application windows and makes one of them active.
//
// "child_cpu_ms" is the CPU time of helper processes per probe, which the
// process's own CPU time leaves out.

#include "platform/linux/x11_idle_time.h"
#include "platform/linux/x11_windows.h"
#include "platform/platform.h"
#include "tracking/window_tracker.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int WINDOWS = 12;

class Screen {
public:
    Screen()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        const Window root = DefaultRootWindow(m_display);
        std::vector<unsigned long> stacking;
        for (int i = 0; i < WINDOWS; ++i) {
            const Window window = XCreateSimpleWindow(m_display, root, 10, 10, 200, 100, 0, 0, 0);
            const std::string title = "document-" + std::to_string(i) + ".txt \u2014 project";
            XChangeProperty(m_display, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
            const unsigned long pid = static_cast<unsigned long>(::getpid());
            XChangeProperty(m_display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&pid), 1);
            XClassHint hint { const_cast<char*>("code"), const_cast<char*>("Code") };
            XSetClassHint(m_display, window, &hint);
            XMapWindow(m_display, window);
            stacking.push_back(window);
        }
        XChangeProperty(m_display, root, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(stacking.data()), static_cast<int>(stacking.size()));
        const unsigned long active = stacking.back();
        XChangeProperty(m_display, root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&active), 1);
        XSync(m_display, False);
    }
    ~Screen()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

private:
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }
    Display* m_display;
};

double children_cpu_ms()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void BM_ForegroundTick(benchmark::State& state)
{
    Screen screen;
    if (!screen.ok()) {
        state.SkipWithError("no X display");
        return;
    }
    platform::Platform platform;
    platform.front_process = std::make_shared<platform::linux_desktop::X11FrontProcess>();
    platform.window_list = std::make_shared<platform::linux_desktop::X11WindowList>();
    const double children_before = children_cpu_ms();
    for (auto _ : state) {
        auto info = tracking::window_tracker::get_foreground(platform);
        if (!info) {
            state.SkipWithError("no foreground window");
            return;
        }
        benchmark::DoNotOptimize(info);
    }
    state.counters["child_cpu_ms"]
        = benchmark::Counter((children_cpu_ms() - children_before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ForegroundTick)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_IdleProbe(benchmark::State& state)
{
    platform::linux_desktop::X11IdleTime idle;
    for (auto _ : state) {
        auto millis = idle.idle_milliseconds();
        if (!millis) {
            state.SkipWithError("no idle time");
            return;
        }
        benchmark::DoNotOptimize(millis);
    }
}
BENCHMARK(BM_IdleProbe)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}
