// The main window under a window manager, watched from its first map on: it
// fits its page once, a later run opens it at the height its page sets, and a
// size its page has not painted yet shows the page's ground, never black.

#include "app_process.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Last: it brings in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include "x_client.h"

using namespace std::chrono_literals;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

// Reports the page's height once the window has the height the page's content
// asks for (the content's height plus the fit's 2 points) with every font in,
// then runs AFTER_SETTLING.
constexpr const char* SETTLED_PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  const timer = setInterval(() => {
    const content = document.querySelector('.hud-screen-fit');
    if (!content || document.fonts.status !== 'loaded') return;
    const wanted = Math.ceil(content.getBoundingClientRect().height) + 2;
    if (Math.abs(window.innerHeight - wanted) > 1) return;
    clearInterval(timer);
    const height = window.innerHeight;
    ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body: { height } });
    AFTER_SETTLING
  }, 50);
})();
)JS";

constexpr int GROWTH = 150;

// Makes the window GROWTH points taller, then keeps the page from painting at
// that size: the page's thread stays busy for a minute.
std::string grow_unpainted()
{
    return "ipc.invoke('plugin:window|set_size', { size: { type: 'Logical', width: 420, height: height + "
        + std::to_string(GROWTH) + " } });\n    const end = Date.now() + 60000;\n    while (Date.now() < end) {}";
}

std::string probe(const std::string& after_settling)
{
    std::string script = SETTLED_PROBE;
    script.replace(script.find("AFTER_SETTLING"), std::string_view("AFTER_SETTLING").size(), after_settling);
    return script;
}

// The recorder asks about windows the app may have destroyed a moment before;
// those errors are expected on its own connection and nowhere else.
std::atomic<Display*> quiet_display { nullptr };
XErrorHandler earlier_handler = nullptr;
int ignore_recorder_errors(Display* display, XErrorEvent* error)
{
    if (display == quiet_display.load() || !earlier_handler)
        return 0;
    return earlier_handler(display, error);
}

// Heights of the app's main window from its first map on, as the X server told them.
class HeightRecorder {
public:
    HeightRecorder()
    {
        m_thread = std::thread([this] { run(); });
    }
    ~HeightRecorder()
    {
        m_stop = true;
        m_thread.join();
    }
    HeightRecorder(const HeightRecorder&) = delete;
    HeightRecorder& operator=(const HeightRecorder&) = delete;

    // The heights the window had, first the one it was mapped at; a height is listed when it changes.
    std::vector<int> heights() const
    {
        std::lock_guard lock(m_mutex);
        return m_heights;
    }
    // Watching the root window's children: a window made from now on is seen from its creation.
    bool ready() const { return m_ready; }
    // The process whose main window to follow.
    void follow(long pid) { m_pid = pid; }

private:
    void run()
    {
        watch();
        // Only once the connection has closed, with what it flushed on the way.
        quiet_display = nullptr;
    }

    void watch()
    {
        tallomer::testing::XClient x;
        if (!x.ok())
            return;
        Display* display = x.display();
        quiet_display = display;
        XErrorHandler earlier = XSetErrorHandler(ignore_recorder_errors);
        if (earlier != ignore_recorder_errors)
            earlier_handler = earlier;
        XSelectInput(display, x.root(), SubstructureNotifyMask);
        XSync(display, False);
        m_ready = true;
        Window app = 0;
        bool mapped = false;
        while (!m_stop) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == CreateNotify && !app) {
                    XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask | PropertyChangeMask);
                } else if (event.type == PropertyNotify && !app && is_main_window(x, event.xproperty.window)) {
                    app = event.xproperty.window;
                    XWindowAttributes attributes {};
                    if (XGetWindowAttributes(display, app, &attributes) && attributes.map_state != IsUnmapped) {
                        mapped = true;
                        add(attributes.height);
                    }
                } else if (event.type == MapNotify && app && event.xmap.window == app && !mapped) {
                    mapped = true;
                    XWindowAttributes attributes {};
                    if (XGetWindowAttributes(display, app, &attributes))
                        add(attributes.height);
                } else if (event.type == ConfigureNotify && mapped && event.xconfigure.window == app) {
                    add(event.xconfigure.height);
                }
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    bool is_main_window(const tallomer::testing::XClient& x, Window window) const
    {
        char* name = nullptr;
        if (!XFetchName(x.display(), window, &name) || !name)
            return false;
        const bool titled = std::string(name) == "Tallomer";
        XFree(name);
        const auto pid = x.cardinals(window, "_NET_WM_PID", XA_CARDINAL);
        XWindowAttributes attributes {};
        // The toplevel, not the small leader window the toolkit also names.
        return titled && !pid.empty() && long(pid.front()) == m_pid
            && XGetWindowAttributes(x.display(), window, &attributes) && attributes.width > 100;
    }

    void add(int height)
    {
        std::lock_guard lock(m_mutex);
        if (m_heights.empty() || m_heights.back() != height)
            m_heights.push_back(height);
    }

    std::atomic<long> m_pid { 0 };
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_ready { false };
    mutable std::mutex m_mutex;
    std::vector<int> m_heights;
    std::thread m_thread;
};

std::filesystem::path artifact(const std::string& name)
{
    return std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e" / name;
}

std::string text_of(const std::vector<int>& heights)
{
    std::string text;
    for (int height : heights)
        text += (text.empty() ? "" : " → ") + std::to_string(height);
    return text;
}

class WindowHeight : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        tallomer::testing::XClient x;
        ASSERT_TRUE(x.ok());
        if (!x.managed())
            GTEST_SKIP() << "needs a window manager";
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        std::ofstream(home.path() / "probe.js") << probe("");
    }

    struct Run {
        std::vector<int> heights;
        int settled { 0 };
    };

    // Starts the app, waits until its page has fitted the window and the X
    // server has reported that height, saves a screenshot and quits the app.
    Run launch(const std::string& shot)
    {
        Run run;
        EXPECT_TRUE(fake->control("DELETE", "/requests"));
        auto recorder = std::make_unique<HeightRecorder>();
        for (int i = 0; i < 500 && !recorder->ready(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(recorder->ready()) << "cannot watch the screen";
        AppProcess app(
            TALLOMER_BINARY, tallomer::testing::app_environment(*fake, home.path()), home.path() / "stderr.txt");
        recorder->follow(app.pid());
        const auto reports = fake->wait_for_requests("/api/e2e/report", 1, 90s);
        if (!reports || reports->empty()) {
            ADD_FAILURE() << "the page never settled at its height\n" << log();
            return run;
        }
        run.settled = reports->back().at("body").at("height").get<int>();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline
            && (recorder->heights().empty() || recorder->heights().back() != run.settled))
            std::this_thread::sleep_for(20ms);
        run.heights = recorder->heights();
        (void)tallomer::testing::screenshot(artifact(shot));
        app.signal(SIGTERM);
        // A loaded machine can take long to close the web process; the next run needs this one gone.
        EXPECT_TRUE(app.wait(120s)) << log();
        return run;
    }

    // The app's main window among the windows the window manager keeps; 0 when none is there.
    static Window main_window(const tallomer::testing::XClient& x, long pid)
    {
        for (const unsigned long window : x.window_list("_NET_CLIENT_LIST")) {
            char* name = nullptr;
            if (!XFetchName(x.display(), window, &name) || !name)
                continue;
            const bool titled = std::string(name) == "Tallomer";
            XFree(name);
            const auto owner = x.cardinals(window, "_NET_WM_PID", XA_CARDINAL);
            if (titled && !owner.empty() && long(owner.front()) == pid)
                return window;
        }
        return 0;
    }

    std::string log()
    {
        std::ifstream in(home.path() / "stderr.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir home { "tallomer-window-height-e2e-" };
    std::unique_ptr<FakeService> fake;
};

TEST_F(WindowHeight, TheFirstRunFitsOnceAndTheNextOpensAtTheFittedHeight)
{
    const Run first = launch("window-height-first-run.png");
    ASSERT_GT(first.settled, 0);
    ASSERT_FALSE(first.heights.empty()) << "the main window's map was never seen";
    EXPECT_EQ(first.heights.back(), first.settled) << text_of(first.heights);
    // Opened at the configured height, it may move once to the page's; never through a height in between.
    EXPECT_LE(first.heights.size(), 2u) << "heights from the first map on: " << text_of(first.heights);

    const Run next = launch("window-height-next-run.png");
    ASSERT_GT(next.settled, 0);
    EXPECT_EQ(next.settled, first.settled);
    EXPECT_EQ(next.heights, std::vector<int> { next.settled })
        << "heights from the first map on: " << text_of(next.heights);
}

// The page grows the window and paints nothing at the new size; the test paints
// the new strip itself and has the app draw it again, as the X server asks of a
// window uncovered: what the app draws there is the page's ground.
TEST_F(WindowHeight, AStripThePageHasNotPaintedYetShowsTheGround)
{
    std::ofstream(home.path() / "probe.js") << probe(grow_unpainted());
    AppProcess app(TALLOMER_BINARY, tallomer::testing::app_environment(*fake, home.path()), home.path() / "stderr.txt");
    const auto reports = fake->wait_for_requests("/api/e2e/report", 1, 90s);
    ASSERT_TRUE(reports && !reports->empty()) << "the page never settled at its height\n" << log();
    const int settled = reports->back().at("body").at("height").get<int>();

    tallomer::testing::XClient x;
    ASSERT_TRUE(x.ok());
    Display* display = x.display();
    Window window = 0;
    XWindowAttributes attributes {};
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!window)
            window = main_window(x, app.pid());
        if (window && XGetWindowAttributes(display, window, &attributes) && attributes.height == settled + GROWTH)
            break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(attributes.height, settled + GROWTH) << "the window never grew\n" << log();

    // Magenta, which nothing of the app draws, until the app has drawn the strip again.
    constexpr unsigned long MARK = 0xff00ff;
    const int width = attributes.width;
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, MARK);
    XFillRectangle(display, window, gc, 0, settled, unsigned(width), unsigned(GROWTH));
    XFreeGC(display, gc);
    XEvent expose {};
    expose.xexpose.type = Expose;
    expose.xexpose.window = window;
    expose.xexpose.x = 0;
    expose.xexpose.y = settled;
    expose.xexpose.width = width;
    expose.xexpose.height = GROWTH;
    XSendEvent(display, window, False, ExposureMask, &expose);
    XSync(display, False);

    std::map<unsigned long, int> colours;
    const auto repaint_deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < repaint_deadline) {
        colours.clear();
        XImage* image = XGetImage(display, window, 0, settled, unsigned(width), unsigned(GROWTH), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        for (int y = 0; y < GROWTH; ++y)
            for (int column = 0; column < width; ++column)
                ++colours[XGetPixel(image, column, y) & 0xffffff];
        XDestroyImage(image);
        if (!colours.contains(MARK))
            break;
        std::this_thread::sleep_for(20ms);
    }
    (void)tallomer::testing::screenshot(artifact("window-grown-unpainted.png"));
    ASSERT_FALSE(colours.contains(MARK)) << "the app never drew the strip again";
    std::string seen;
    for (const auto& [colour, count] : colours) {
        char text[32];
        std::snprintf(text, sizeof text, " #%06lx×%d", colour, count);
        seen += text;
    }
    // The page's light ground: the session asks for no dark theme.
    EXPECT_EQ(colours, (std::map<unsigned long, int> { { 0xf2f1ea, width * GROWTH } })) << "the strip shows" << seen;

    app.signal(SIGTERM);
    EXPECT_TRUE(app.wait(120s)) << log();
}

}
