// The real X11 probes against the test's private Xvfb screen. The test plays
// the window manager: it creates windows with names, classes and process ids
// and publishes the stacking list and the active window on the root window.

#include "coaching/idle_detector.h"
#include "coaching/window_behind.h"
#include "eventually.h"
#include "platform/fake/scripts.h"
#include "platform/linux/x11_idle_time.h"
#include "platform/linux/x11_windows.h"
#include "platform/platform.h"
#include "tracking/window_tracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

// Every window and property goes through one connection. Xlib buffers requests, and only publish()
// and reset_idle() end with XSync, so a test sets its windows up first and calls publish() last,
// before any probe with its own connection looks.
class FakeWindowManager {
public:
    FakeWindowManager()
    {
        // The server resets when its last client leaves and refuses
        // connections for a moment while it does.
        for (int attempt = 0; attempt < 100 && !m_display; ++attempt) {
            // Tries up to 100 times with 20 ms between, about two seconds in all. If none
            // succeeds, m_display stays null and ok() reports it.
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                std::this_thread::sleep_for(20ms);
        }
    }
    ~FakeWindowManager()
    {
        if (m_display) {
            // Properties on the root window do not go away with the client that set them. Left
            // behind, they would name windows that no longer exist to whoever reads the root next.
            XDeleteProperty(m_display, root(), atom("_NET_CLIENT_LIST_STACKING"));
            XDeleteProperty(m_display, root(), atom("_NET_ACTIVE_WINDOW"));
            for (Window window : m_windows)
                XDestroyWindow(m_display, window);
            // Closing also sends what is still buffered, so the deletions above need no XSync.
            XCloseDisplay(m_display);
        }
    }

    // The methods below use the connection unchecked, so this has to hold before any of them is
    // called.
    bool ok() const { return m_display != nullptr; }
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    // An absent name or pid, or a null klass, leaves that property off the window altogether,
    // which is not the same as setting it empty. With map false the window exists but is never
    // shown.
    Window create(std::optional<std::string> utf8_name, std::optional<long> pid, const char* klass, bool map = true)
    {
        Window window = XCreateSimpleWindow(m_display, root(), 10, 10, 200, 100, 0, 0, 0);
        if (utf8_name) {
            XChangeProperty(m_display, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(utf8_name->data()), static_cast<int>(utf8_name->size()));
        }
        if (pid) {
            // For format 32 Xlib reads its data as an array of long, even where long has 64 bits.
            // A 32-bit integer here would be read past its end.
            const unsigned long value = static_cast<unsigned long>(*pid);
            XChangeProperty(m_display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&value), 1);
        }
        if (klass) {
            // XClassHint has non-const members, but XSetClassHint only reads them. The second one,
            // the class, is what the tests expect back as the application's name.
            XClassHint hint { const_cast<char*>("instance"), const_cast<char*>(klass) };
            XSetClassHint(m_display, window, &hint);
        }
        if (map)
            XMapWindow(m_display, window);
        m_windows.push_back(window);
        return window;
    }

    // WM_NAME of type STRING holds Latin-1, one byte per character: é is the single byte E9, not
    // the two bytes of UTF-8.
    void set_latin1_name(Window window, const std::string& bytes)
    {
        XChangeProperty(m_display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    }

    // The caller picks the type, so a name can be stored under an unusual one. Empty bytes still
    // create the property, with length zero.
    void set_property(Window window, const char* name, Atom type, const std::string& bytes)
    {
        XChangeProperty(m_display, window, atom(name), type, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    }

    void set_type(Window window, const char* type)
    {
        const Atom value = atom(type);
        XChangeProperty(m_display, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&value), 1);
    }

    // `bottom_to_top`, as window managers publish it.
    void publish(const std::vector<Window>& bottom_to_top, std::optional<Window> active)
    {
        std::vector<unsigned long> ids(bottom_to_top.begin(), bottom_to_top.end());
        XChangeProperty(m_display, root(), atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size()));
        // Without an active window the property is deleted, so that the one from an earlier
        // publish() does not linger.
        if (active) {
            const unsigned long id = *active;
            XChangeProperty(m_display, root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&id), 1);
        } else {
            XDeleteProperty(m_display, root(), atom("_NET_ACTIVE_WINDOW"));
        }
        // Waits until the server has handled everything sent so far, including the windows created
        // before this call. A probe on another connection then finds the complete state.
        XSync(m_display, False);
    }

    void reset_idle()
    {
        // Restarts the server's idle counter without any real input. The XSync makes sure that has
        // happened before a probe asks for the idle time.
        XResetScreenSaver(m_display);
        XSync(m_display, False);
    }

private:
    Display* m_display { nullptr };
    std::vector<Window> m_windows;
};

class X11Probes : public ::testing::Test {
protected:
    // The member wm has already tried to connect by now. The DISPLAY check must come first, or a
    // machine without a screen would fail the assertion instead of skipping.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(wm.ok());
    }

    FakeWindowManager wm;
    // A pid that surely exists and whose command name is known, so a lookup in the process table
    // has a predictable result.
    const long own = static_cast<long>(::getpid());
};

TEST_F(X11Probes, WindowListIsFrontToBackWithOwnersNamesAndLayers)
{
    const Window report = wm.create("Quarterly report \u2014 \u00E9t\u00E9.pdf", own, "ProbeApp");
    const Window legacy = wm.create(std::nullopt, 1, "Legacy");
    wm.set_latin1_name(legacy, "caf\xE9");
    const Window dock = wm.create("Panel", 1, "Dock");
    wm.set_type(dock, "_NET_WM_WINDOW_TYPE_DOCK");
    const Window hidden = wm.create("Hidden", 1, "Hidden", false);
    const Window nameless = wm.create(std::nullopt, std::nullopt, nullptr);
    // Five windows go in bottom first, and the answer is expected top first: report, legacy, dock,
    // nameless. The hidden one drops out, which leaves four.
    wm.publish({ nameless, hidden, dock, legacy, report }, report);

    platform::linux_desktop::X11WindowList list;
    const auto windows = list.on_screen();
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 4u) << "the unmapped window is not on screen";
    EXPECT_EQ((*windows)[0],
        (platform::WindowRecord {
            static_cast<std::int32_t>(own), 0, "Quarterly report \u2014 \u00E9t\u00E9.pdf", "ProbeApp" }));
    // The Latin-1 byte E9 comes back as é in UTF-8, so the probe has to convert by the property's
    // type.
    EXPECT_EQ((*windows)[1], (platform::WindowRecord { 1, 0, "caf\u00E9", "Legacy" }));
    EXPECT_EQ((*windows)[2].layer, platform::DOCK_WINDOW_LAYER);
    // Missing properties are reported as absent values, not as empty strings or a zero pid.
    EXPECT_EQ((*windows)[3], (platform::WindowRecord { std::nullopt, 0, std::nullopt, std::nullopt }));
}

TEST_F(X11Probes, ForegroundProbeAnswersTheActiveWindow)
{
    const Window other = wm.create("Inbox", 1, "Mail");
    const Window active = wm.create("notes.txt \u2014 ~/src", own, "ProbeEditor");
    // The active window is at the bottom of the stack on purpose: a probe that simply took the
    // topmost window would answer Inbox.
    wm.publish({ active, other }, active);

    platform::linux_desktop::X11FrontProcess front;
    EXPECT_EQ(front.describe(1500ms), std::to_string(own) + "|||ProbeEditor|||notes.txt \u2014 ~/src");

    platform::Platform platform;
    platform.front_process = std::make_shared<platform::linux_desktop::X11FrontProcess>();
    platform.window_list = std::make_shared<platform::linux_desktop::X11WindowList>();
    const auto info = tracking::window_tracker::get_foreground(platform);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pid, static_cast<std::uint32_t>(own));
    EXPECT_EQ(info->app, "ProbeEditor");
    EXPECT_EQ(info->title, "notes.txt \u2014 ~/src");
    // The process table's command name of this test program.
    EXPECT_EQ(info->exe_path, "e2e_tests");

    // Behind our own window lies the mail window.
    platform.scripts = std::make_shared<platform::fake::FakeScriptRunner>();
    const auto behind = coaching::window_behind::look_behind(platform, static_cast<std::int32_t>(own));
    ASSERT_TRUE(behind);
    EXPECT_EQ(*behind, (coaching::window_behind::WindowBehind { "Mail", "Inbox", std::nullopt }));

    // No active window: no answer.
    wm.publish({ active, other }, std::nullopt);
    // Both windows are still in the stacking list, so this also shows that the probe does not fall
    // back on the topmost one.
    EXPECT_EQ(front.describe(1500ms), std::nullopt);
}

TEST_F(X11Probes, IdleTimeGrowsWithoutInputAndRestartsOnActivity)
{
    platform::linux_desktop::X11IdleTime idle;
    wm.reset_idle();
    // The server's own idle counter runs on real time: wait for it to pass two seconds
    // (a margin for the reading just after the reset below).
    std::expected<std::uint64_t, std::string> before = std::unexpected("not asked");
    // The lambda stores each reading in before, and a failed reading counts as not yet. The last
    // one is kept for the comparison after the reset.
    EXPECT_TRUE(tallomer::testing::eventually([&] {
        before = idle.idle_milliseconds();
        return before && *before >= 2000u;
    }));
    ASSERT_TRUE(before) << before.error();
    EXPECT_GE(*before, 1000u);

    platform::Platform platform;
    platform.idle_time = std::make_shared<platform::linux_desktop::X11IdleTime>();
    const auto seconds = coaching::idle_detector::idle_seconds(platform);
    ASSERT_TRUE(seconds) << seconds.error();
    EXPECT_GE(*seconds, 1u);

    wm.reset_idle();
    const auto after = idle.idle_milliseconds();
    ASSERT_TRUE(after);
    // With before at 2000 ms or more, a slow machine has about two seconds between reset and
    // reading before this could fail.
    EXPECT_LT(*after, *before);
}

TEST_F(X11Probes, WindowWithoutProcessIdIsReportedByItsClassAndTitle)
{
    const Window calculator = wm.create("Calculator", std::nullopt, "XCalc");
    const Window terminal = wm.create("vim notes.txt", own, "XTerm");
    wm.publish({ terminal, calculator }, calculator);

    platform::Platform platform;
    platform.front_process = std::make_shared<platform::linux_desktop::X11FrontProcess>();
    platform.window_list = std::make_shared<platform::linux_desktop::X11WindowList>();
    const auto info = tracking::window_tracker::get_foreground(platform);
    ASSERT_TRUE(info) << "a window that names no process is still the front window";
    // With no process to look up, the executable is empty and the pid is 0, while the class and
    // the title still come from the window.
    EXPECT_EQ(*info, (tracking::window_tracker::WindowInfo { "XCalc", "Calculator", "", 0 }));
}

TEST_F(X11Probes, TitleComesFromWhicheverNamePropertySaysSomething)
{
    struct Case {
        const char* what;
        // An absent value means the property is not set at all; an empty string means it is set
        // with no bytes. The cases rely on the difference.
        std::optional<std::pair<const char*, std::string>> net_name; // type, bytes
        std::optional<std::string> wm_name; // STRING
        std::optional<std::string> title;
    };
    // In "caf\xE9 menu" the space ends the hex escape, which would otherwise swallow any hex
    // digits that follow. With both names empty the title is an empty string, not absent, because
    // the properties exist.
    const Case cases[] = {
        { "_NET_WM_NAME typed STRING, as xdotool writes both", std::pair { "STRING", std::string("caf\xE9 menu") },
            "caf\xE9 menu", "caf\u00E9 menu" },
        { "_NET_WM_NAME typed STRING alone", std::pair { "STRING", std::string("Xedit: notes") }, std::nullopt,
            "Xedit: notes" },
        { "empty _NET_WM_NAME, named by WM_NAME", std::pair { "UTF8_STRING", std::string() }, "xterm", "xterm" },
        { "_NET_WM_NAME wins over WM_NAME", std::pair { "UTF8_STRING", std::string("\u00E9t\u00E9.txt") }, "ete",
            "\u00E9t\u00E9.txt" },
        { "both empty", std::pair { "UTF8_STRING", std::string() }, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Window window = wm.create(std::nullopt, own, "Named");
        if (c.net_name)
            wm.set_property(window, "_NET_WM_NAME", wm.atom(c.net_name->first), c.net_name->second);
        if (c.wm_name)
            wm.set_latin1_name(window, *c.wm_name);
        // Windows of earlier cases are still mapped, but each publish() replaces the whole list,
        // so only this case's window is counted below.
        wm.publish({ window }, window);

        platform::linux_desktop::X11WindowList list;
        const auto windows = list.on_screen();
        ASSERT_TRUE(windows);
        ASSERT_EQ(windows->size(), 1u);
        EXPECT_EQ(windows->front().name, c.title);
        platform::linux_desktop::X11FrontProcess front;
        EXPECT_EQ(front.describe(1500ms), std::to_string(own) + "|||Named|||" + c.title.value_or(""));
    }
}

// Number of open file descriptors of this process.
std::size_t open_descriptors()
{
    // The iterator holds a descriptor on the directory while it runs and counts it too. That adds
    // the same one to each call, so two results can still be compared.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(X11Probes, ProbesOfOneAppShareOneConnection)
{
    const Window active = wm.create("notes.txt", own, "ProbeEditor");
    wm.publish({ active }, active);
    const auto probes = platform::linux_desktop::X11Probes::open();
    platform::Platform platform;
    platform.front_process = std::make_shared<platform::linux_desktop::X11FrontProcess>(probes);
    platform.window_list = std::make_shared<platform::linux_desktop::X11WindowList>(probes);
    platform.idle_time = std::make_shared<platform::linux_desktop::X11IdleTime>(probes.display);

    ASSERT_TRUE(tracking::window_tracker::get_foreground(platform));
    // Counted after the first query, when a connection opened on first use is already there. The
    // idle probe has not been asked yet, so a connection of its own would show up in the loop.
    const auto after_first = open_descriptors();
    for (int tick = 0; tick < 20; ++tick) {
        ASSERT_TRUE(tracking::window_tracker::get_foreground(platform));
        ASSERT_TRUE(platform.idle_time->idle_milliseconds());
    }
    EXPECT_EQ(open_descriptors(), after_first) << "no probe opened a connection of its own";
}

// An X server of the test's own that it can stop and resume.
class OwnXServer {
public:
    OwnXServer()
    {
        // Xvfb picks a free display itself and writes its number to the pipe.
        int fds[2];
        // On failure m_pid stays -1 and the name empty: ready() is false and the destructor has
        // nothing to end.
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            // The write end stays open across exec because pipe() does not set close-on-exec, so
            // Xvfb can be given its number.
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        // Reads up to the newline: "99\n" becomes ":99". The parent has closed its own write end,
        // so if Xvfb cannot start, read() returns 0 and the name stays empty instead of the loop
        // blocking.
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        ::close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    ~OwnXServer()
    {
        // The check matters beyond tidiness, since kill() with pid -1 signals every process it may
        // reach. SIGCONT is needed because a stopped process does not act on SIGTERM until it
        // continues, and waitpid() would hang.
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Proves with a real connection that the server answers. Closing it takes away the last
    // client, so the server resets and may miss the next caller for a moment.
    bool ready() const
    {
        if (m_name.empty())
            return false;
        Display* display = XOpenDisplay(m_name.c_str());
        if (!display)
            return false;
        XCloseDisplay(display);
        return true;
    }
    const std::string& name() const { return m_name; }
    // SIGSTOP cannot be caught, and the server's sockets stay open, so clients meet silence rather
    // than a refusal. Call it only once ready() has held, when m_pid is a real process.
    void pause() const { ::kill(m_pid, SIGSTOP); }
    void resume() const { ::kill(m_pid, SIGCONT); }

private:
    std::string m_name;
    pid_t m_pid { -1 };
};

// Whether the probe answers within a few tries of its limit.
bool answers_again(platform::linux_desktop::X11IdleTime& idle)
{
    // There is no pause between tries; the probe's own limit paces them. At 300 ms each, 50 tries
    // take about 15 seconds.
    for (int i = 0; i < 50; ++i) {
        if (idle.idle_milliseconds())
            return true;
    }
    return false;
}

TEST(X11ProbesAgainstAStalledServer, GiveUpAtTheirLimitAndRecoverWhenItAnswers)
{
    OwnXServer server;
    ASSERT_TRUE(server.ready()) << "Xvfb did not start";
    const auto probes = platform::linux_desktop::X11Probes::open(server.name(), 300ms);
    platform::linux_desktop::X11WindowList list(probes);
    platform::linux_desktop::X11IdleTime idle(probes.display);
    // The first answer of a server that has just started can be missed; the probe is asked again.
    ASSERT_TRUE(answers_again(idle)) << "the connection works before the stall";

    server.pause();
    // The server stays stopped until resumed: an answer at all means each probe gave up at its limit.
    auto probed = std::async(std::launch::async, [&] {
        // Braces evaluate left to right, so the idle probe and then the window list meet the stall
        // on the same connection.
        return std::pair { idle.idle_milliseconds().has_value(), list.on_screen().has_value() };
    });
    const bool gave_up = probed.wait_for(60s) == std::future_status::ready;
    // Resumes before the assertion, because a failed one returns from the test, and the destructor
    // of a future from std::async waits for its task.
    server.resume();
    ASSERT_TRUE(gave_up) << "a probe waited for the stalled server";
    EXPECT_EQ(probed.get(), std::pair(false, false));

    EXPECT_TRUE(answers_again(idle)) << "the shared connection answers again once the server does";
}

TEST(X11ProbesAgainstAStalledServer, ConnectionSetUpIsBoundedToo)
{
    OwnXServer server;
    ASSERT_TRUE(server.ready()) << "Xvfb did not start";
    // Stopped before the probe first asks, so it is the connection's handshake that stalls, not a
    // later request.
    server.pause();
    platform::linux_desktop::X11IdleTime idle(platform::linux_desktop::X11Probes::open(server.name(), 300ms).display);
    auto probed = std::async(std::launch::async, [&] { return idle.idle_milliseconds(); });
    const bool gave_up = probed.wait_for(60s) == std::future_status::ready;
    // Only resumed here when the probe is stuck. Otherwise the server stays stopped while the
    // error is checked, so the error comes from the stall itself.
    if (!gave_up)
        server.resume(); // lets a set-up that waits for the server end
    ASSERT_TRUE(gave_up) << "the set-up waited for the stalled server";
    const auto millis = probed.get();
    ASSERT_FALSE(millis);
    // A different text from the one for a display that cannot be opened, so the two failures can
    // be told apart.
    EXPECT_EQ(millis.error(), "the X display did not answer");
    server.resume();
    EXPECT_TRUE(answers_again(idle)) << "the set-up finishes once the server answers";
}

TEST(X11ProbesWithoutDisplay, AnswerNothingOrAnError)
{
    // Names a display with no server behind it, so this needs neither DISPLAY nor the fixture.
    // Only the idle probe returns an error text; the two window probes just answer nothing.
    platform::linux_desktop::X11IdleTime idle(":987");
    const auto millis = idle.idle_milliseconds();
    ASSERT_FALSE(millis);
    EXPECT_EQ(millis.error(), "cannot open X display \":987\"");
    EXPECT_EQ(platform::linux_desktop::X11WindowList(":987").on_screen(), std::nullopt);
    EXPECT_EQ(platform::linux_desktop::X11FrontProcess(":987").describe(1500ms), std::nullopt);
}

}
