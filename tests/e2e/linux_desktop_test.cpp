// The real binary on an X11 desktop, with or without a window manager: the
// test opens windows of several kinds (the WM_CLASS, title and process id real
// applications set), brings each to the front while a timer is tracked, and
// reads what the app stored in its SQLite file. It also looks at the settings
// screen and at a sign-in whose browser does not open.

#include "app_process.h"
#include "fake_service.h"
#include "tracking/app_classifier.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <expected>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Last: it brings in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include "x_client.h"

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

// Starts a timer and local tracking, reports every window the tracker takes,
// then opens the settings screen and reports what it shows.
constexpr const char* TRACKING_PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  const report = (path, body) => ipc.invoke('api_request', { method: 'POST', path, body });
  const until = async (find) => {
    for (let i = 0; i < 300; i++) {
      const found = find();
      if (found) return found;
      await new Promise((r) => setTimeout(r, 100));
    }
    return null;
  };
  window.addEventListener('load', async () => {
    await ipc.listen('hourloom:window', (e) => report('/e2e/window', e.payload));
    const result = {};
    try {
      const started = await ipc.invoke('api_request', {
        method: 'POST',
        path: '/workspaces/ws_acme/time/timer/start',
        body: { projectCode: 'WEB', taskCode: 'WEB-14', sectionId: 'sec_web14_design' },
      });
      const timer = JSON.parse(started.body).data;
      result.sessionId = timer.id;
      await ipc.invoke('start_session_tracking', { workspaceId: 'ws_acme', sessionId: timer.id });
      await ipc.invoke('start_tracking', { sessionId: timer.id, taskId: timer.taskId ?? 'WEB-14', workspaceId: 'ws_acme' });
      result.recorded = true;
    } catch (e) {
      result.error = String(e);
    }
    await report('/e2e/report', result);

    const settings = {};
    const button = await until(() => document.querySelector('button[aria-label="Settings"]'));
    if (button) {
      button.click();
      const quit = await until(() => [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Quit Tallomer')));
      // The screen asks the platform and the version together when it opens.
      await until(() => document.querySelector('p.hl-settings-foot')?.textContent.includes('0.9.7'));
      await new Promise((r) => setTimeout(r, 500));
      settings.sections = [...document.querySelectorAll('.hl-sec')].map((e) => e.textContent);
      settings.quit = quit ? quit.querySelector('kbd')?.textContent ?? null : null;
      settings.text = document.body.innerText;
    }
    settings.userAgent = navigator.userAgent;
    await report('/e2e/settings', settings);
  });
})();
)JS";

// Asks for a sign-in through the browser and reports what the sign-in screen
// shows once the attempt has settled.
constexpr const char* SIGN_IN_PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  const report = (body) => ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body });
  window.addEventListener('load', async () => {
    let input = null;
    for (let i = 0; i < 300 && !input; i++) {
      input = document.querySelector('input[type=email]');
      if (!input) await new Promise((r) => setTimeout(r, 100));
    }
    if (!input) return report({ error: 'no e-mail field' });
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setValue.call(input, 'ada@example.com');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.form.requestSubmit();
    let text = '';
    for (let i = 0; i < 300; i++) {
      await new Promise((r) => setTimeout(r, 100));
      text = document.body.innerText;
      if (text.includes('could not open')) break;
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await report({ text });
  });
})();
)JS";

// The test's own X client: makes application windows and brings them to the
// front, through the window manager when one runs, else by publishing the
// stacking list and active window itself as a manager would.
class Desktop : public tallomer::testing::XClient {
public:
    // Runs before the base class is torn down, so the connection behind display() can still be
    // used. If it never opened there is nothing to tidy.
    ~Desktop()
    {
        if (!ok())
            return;
        for (Window window : m_windows)
            XDestroyWindow(display(), window);
        // Root window properties outlive the client that wrote them, so a list left behind would
        // name destroyed windows to the next test. With a manager running they belong to it, and
        // focus() did not write them.
        if (!managed()) {
            XDeleteProperty(display(), root(), atom("_NET_CLIENT_LIST_STACKING"));
            XDeleteProperty(display(), root(), atom("_NET_ACTIVE_WINDOW"));
        }
    }

    // Sets the title, process id and class before mapping, so whoever looks at the window once it
    // appears finds them complete. Without a `pid` the window carries no _NET_WM_PID at all, the
    // case of an application that does not tell its process.
    Window create(const char* instance, const char* klass, const std::string& title, std::optional<long> pid)
    {
        const Window window = XCreateSimpleWindow(display(), root(), 40, 40, 400, 300, 0, 0, 0xdddddd);
        XChangeProperty(display(), window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        if (pid) {
            // Xlib takes format 32 data as an array of long, even where long has 64 bits. A 32-bit
            // variable here would make it read past the value.
            const unsigned long value = static_cast<unsigned long>(*pid);
            XChangeProperty(display(), window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&value), 1);
        }
        // XClassHint has non-const members, but XSetClassHint only reads the strings, so casting
        // const away changes nothing.
        XClassHint hint { const_cast<char*>(instance), const_cast<char*>(klass) };
        XSetClassHint(display(), window, &hint);
        XMapWindow(display(), window);
        // Waits until the server has handled the requests, so the window exists for other clients
        // before its id is handed out.
        XSync(display(), False);
        m_windows.push_back(window);
        return window;
    }

    // Brings `window` to the front; false when the manager never made it active.
    bool focus(Window window)
    {
        if (!managed()) {
            // _NET_CLIENT_LIST_STACKING runs from bottom to top, so the focused window goes last:
            // with A, B and C created in that order, focusing A publishes B, C, A. The elements
            // are unsigned long because of format 32.
            std::vector<unsigned long> stacking;
            for (Window other : m_windows) {
                if (other != window)
                    stacking.push_back(other);
            }
            stacking.push_back(window);
            XChangeProperty(display(), root(), atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(stacking.data()), static_cast<int>(stacking.size()));
            const unsigned long active = window;
            XChangeProperty(display(), root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                reinterpret_cast<const unsigned char*>(&active), 1);
            // Both properties have reached the server before the caller starts waiting for the
            // tracker. No manager can refuse here, so the answer is true.
            XSync(display(), False);
            return true;
        }
        return activate_managed(window);
    }

private:
    // In order of creation. The destructor destroys them, and focus() builds the bare stacking
    // list from them.
    std::vector<Window> m_windows;
};

// A process of its own for each application window, as real applications have:
// the probe prefers the front window of the front window's process for its title.
class StandInProcess {
public:
    StandInProcess()
    {
        m_pid = ::fork();
        // The child becomes `sleep`, the executable name the test later expects in exe_path. The
        // 600 seconds bound its life should the test die before the destructor runs. If exec
        // fails, _exit leaves without running the exit handlers inherited from the test process.
        if (m_pid == 0) {
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~StandInProcess()
    {
        // A failed fork leaves -1, and kill(-1) would signal every process this user may signal.
        // The waitpid reaps the child so that no zombie remains.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would signal and reap the same process twice. With no move either, the test has to
    // hold these objects through unique_ptr.
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;
    long pid() const { return m_pid; }

private:
    pid_t m_pid { -1 };
};

// One row of activity_entries. `metadata` is a discarded JSON value when the column does not hold
// valid JSON, so check is_object() before reading from it.
struct StoredEntry {
    std::string app;
    std::string title;
    json metadata;
};

// Every stored entry, or why they could not be read: an unreadable store must
// not pass for one that lacks the entry.
std::expected<std::vector<StoredEntry>, std::string> stored_entries(const std::filesystem::path& file)
{
    std::vector<StoredEntry> entries;
    sqlite3* db = nullptr;
    // Read-only mode does not create a missing file, so a store the app never wrote comes back as
    // an error and not as an empty list. A failed open can still return a handle: it holds the
    // message, which is copied before the close.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return std::unexpected("cannot open " + file.string() + ": " + error);
    }
    // The app is still running and may hold a lock, so a read waits up to two seconds before it
    // gives up.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    // `step` holds the result of the prepare and then of each step, so the one check after the
    // loop covers a bad query as well as a read that broke off midway.
    int step = sqlite3_prepare_v2(db,
        "SELECT app_name, window_title, metadata_json FROM activity_entries ORDER BY started_at", -1, &statement,
        nullptr);
    if (step == SQLITE_OK) {
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            // A NULL column becomes an empty string, since std::string must not be built from a
            // null pointer.
            const auto text = [&](int column) {
                const auto* value = sqlite3_column_text(statement, column);
                return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
            };
            // With exceptions off, text that does not parse gives a discarded value, and the row
            // is kept.
            entries.push_back({ text(0), text(1), json::parse(text(2), nullptr, false) });
        }
    }
    // SQLITE_DONE is the one good ending. The message is copied before finalize and close, which
    // can change or free it. Finalizing the null statement of a failed prepare does nothing.
    std::string error = step == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (!error.empty())
        return std::unexpected("cannot read the entries: " + error);
    return entries;
}

// Compares whole titles and returns a copy of the first match. As the rows are sorted by start, a
// window visited twice yields its earlier interval.
std::optional<StoredEntry> entry_titled(const std::vector<StoredEntry>& entries, const std::string& title)
{
    for (const auto& entry : entries) {
        if (entry.title == title)
            return entry;
    }
    return std::nullopt;
}

// GoogleTest builds a new fixture for each test, so service, home directory and desktop are not
// shared. An AppProcess is a local of the test body and is therefore gone before these members are
// destroyed.
class LinuxDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here also keeps the test body from running. `desktop` was already constructed
        // by then, so a display that is named but cannot be opened shows up through ok().
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
    }

    // Call it before launching the app: besides returning the variables it writes the script into
    // the home directory. The stream is a temporary, so the file is closed and complete before the
    // environment is built.
    std::map<std::string, std::string> env(const char* probe) const
    {
        std::ofstream(home.path() / "probe.js") << probe;
        return tallomer::testing::app_environment(*fake, home.path());
    }

    // Waits until the tracker reported taking the window titled `title` `times` times.
    bool taken(const std::string& title, int times = 1) const
    {
        // Polls 200 times at 100 ms, about 20 seconds. The count covers all reports so far, so a
        // second visit to a window needs `times` = 2: with 1, the report of the first visit would
        // satisfy it at once.
        for (int i = 0; i < 200; ++i) {
            if (auto windows = fake->requests("/api/e2e/window")) {
                const auto seen = std::ranges::count_if(
                    *windows, [&](const json& report) { return report["body"].value("title", "") == title; });
                if (seen >= times)
                    return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Screenshots go here and not into the test's temporary home directory. Creating a directory
    // that already exists is no error.
    std::filesystem::path artifacts() const
    {
        auto dir = std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e";
        std::filesystem::create_directories(dir);
        return dir;
    }
    // Keeps the pictures of the two kinds of run apart, for example settings-wm.png and
    // settings-bare.png.
    std::string variant() const { return desktop.managed() ? "wm" : "bare"; }

    std::unique_ptr<FakeService> fake;
    TempDir home { "tallomer-e2e-desktop-" };
    Desktop desktop;
};

TEST_F(LinuxDesktop, WindowsOfEveryKindAreStoredWithTheirApplicationNamesTitlesAndDocuments)
{
    ASSERT_TRUE(desktop.ok());
    // Comes before the launch because the probe starts a timer as soon as the page loads and has
    // no sign-in step of its own.
    auto token = fake->issue_token();
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(tallomer::testing::store_token(*token)) << "secret-tool could not store the token";
    // An application the built-in table does not know, named by its desktop entry.
    const auto applications = home.path() / "data" / "applications";
    // The file name differs from the window class, so StartupWMClass is what links the FrobMain
    // window to the name "Frob Studio".
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "org.example.Frob.desktop") << "[Desktop Entry]\nType=Application\n"
                                                                "Name=Frob Studio\nExec=/bin/true %F\n"
                                                                "StartupWMClass=FrobMain\n";

    AppProcess app(TALLOMER_BINARY, env(TRACKING_PROBE), home.path() / "stderr.txt");
    // The windows are made only after this report, so that none comes to the front before tracking
    // runs. The probe sets `recorded` after all its calls have succeeded; otherwise the body
    // carries the error, which the assertion prints.
    auto reports = fake->wait_for_requests("/api/e2e/report", 1, 60s);
    ASSERT_TRUE(reports) << reports.error();
    ASSERT_EQ(reports->size(), 1u) << "the page never reported";
    ASSERT_EQ((*reports)[0]["body"].value("recorded", false), true) << (*reports)[0]["body"].dump();

    // The first four fields describe the window to make, the last two what must be stored for it.
    // An empty `document` means the metadata must have no "documents" key.
    struct Kind {
        const char* instance;
        const char* klass;
        std::string title;
        bool with_pid;
        std::string app;
        std::optional<std::string> document;
    };
    // The titles must differ, because reports and entries are looked up by title. The document is
    // the bare name: main.rs without its path, app.ts without the leading dot, poster without
    // brackets. XCalc has no process id, so its name has to come from the window itself.
    const std::vector<Kind> kinds {
        { "google-chrome", "Google-chrome", "Inbox - Google Chrome", true, "Google Chrome", std::nullopt },
        { "gnome-terminal-server", "Gnome-terminal", "vim ~/src/tallomer/main.rs", true, "Terminal", "main.rs" },
        { "code", "Code", "\u25CF app.ts \u2014 tallomer \u2014 Visual Studio Code", true, "Code", "app.ts" },
        { "gimp-2.10", "Gimp-2.10", "[poster] (imported)-1.0 (RGB color 8-bit gamma integer) \u2013 GIMP", true, "GIMP",
            "poster" },
        { "xcalc", "XCalc", "Calculator", false, "XCalc", std::nullopt },
        { "frob", "FrobMain", "Frob \u2014 untitled", true, "Frob Studio", std::nullopt },
    };
    std::vector<Window> windows;
    std::vector<std::unique_ptr<StandInProcess>> processes;
    for (const auto& kind : kinds) {
        std::optional<long> pid;
        if (kind.with_pid)
            pid = processes.emplace_back(std::make_unique<StandInProcess>())->pid();
        windows.push_back(desktop.create(kind.instance, kind.klass, kind.title, pid));
    }
    // Waits for each window to be reported before raising the next, since a window that is in
    // front only for a moment could be missed.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        ASSERT_TRUE(desktop.focus(windows[i])) << kinds[i].title;
        ASSERT_TRUE(taken(kinds[i].title))
            << "the tracker never took " << kinds[i].title << "\n"
            << tallomer::testing::run_command("tail -30 " + (home.path() / "stderr.txt").string());
        if (i == 0)
            (void)tallomer::testing::screenshot(artifacts() / ("desktop-tracking-" + variant() + ".png"));
    }
    // The next window closes the last one's interval: the tracker saves that
    // interval before it reports taking the next window.
    ASSERT_TRUE(desktop.focus(windows[0]));
    ASSERT_TRUE(taken(kinds[0].title, 2))
        << "the tracker never came back to " << kinds[0].title << "\n"
        << tallomer::testing::run_command("tail -30 " + (home.path() / "stderr.txt").string());

    // Read while the app still runs. The last switch closed the Frob interval, so all six titles
    // should have a finished entry.
    const auto stored = stored_entries(home.path() / "data" / "com.wrenfold.tallomer" / "hourlooms.db");
    ASSERT_TRUE(stored) << stored.error();
    const auto& entries = *stored;
    for (const auto& kind : kinds) {
        const auto entry = entry_titled(entries, kind.title);
        ASSERT_TRUE(entry) << "no entry for " << kind.title;
        EXPECT_EQ(entry->app, kind.app) << kind.title;
        ASSERT_TRUE(entry->metadata.is_object()) << kind.title;
        // The "?" default tells a missing key from an empty one: a window without a process id
        // must store an empty exe_path, not leave it out.
        EXPECT_EQ(entry->metadata.value("exe_path", "?"), kind.with_pid ? "sleep" : "") << kind.title;
        if (kind.document)
            EXPECT_EQ(entry->metadata.value("documents", json::array()), json::array({ *kind.document })) << kind.title;
        else
            EXPECT_FALSE(entry->metadata.contains("documents")) << kind.title;
    }
    // Feeds the names as stored into the app's own classifier, so a name it no longer recognises
    // fails here. The loop above has already asserted that each entry exists, which makes the
    // dereference valid.
    EXPECT_TRUE(tracking::app_classifier::is_browser(entry_titled(entries, kinds[0].title)->app));
    for (std::size_t i = 1; i < kinds.size(); ++i)
        EXPECT_FALSE(tracking::app_classifier::is_browser(entry_titled(entries, kinds[i].title)->app));

    // The settings screen, opened by the probe meanwhile.
    auto settings = fake->wait_for_requests("/api/e2e/settings", 1, 30s);
    ASSERT_TRUE(settings && settings->size() == 1u) << "the settings screen never reported";
    const auto shown = (*settings)[0]["body"];
    // Compares the order as well as the names. If the probe never found the Settings button there
    // are no sections and this fails, so the searches for absent text below do not pass unnoticed
    // on an empty page.
    EXPECT_EQ(shown["sections"],
        json::array({ "Appearance", "Reminders", "What Tallomer records", "About", "Account", "Data" }))
        << shown.dump();
    EXPECT_EQ(shown["quit"], "Ctrl+Q");
    EXPECT_EQ(shown.value("text", "").find("Permissions"), std::string::npos);
    EXPECT_EQ(shown.value("text", "").find("need access"), std::string::npos);
    // Off macOS the page asks the host's notification service, which the notification server answers.
    EXPECT_EQ(shown.value("userAgent", "").find("Mac"), std::string::npos) << shown.value("userAgent", "");
    (void)tallomer::testing::screenshot(artifacts() / ("settings-" + variant() + ".png"));

    // SIGTERM must lead to an orderly exit: the status has to be 0, not just the process gone.
    app.signal(SIGTERM);
    auto status = app.wait(30s);
    ASSERT_TRUE(status) << "the app did not exit after SIGTERM";
    EXPECT_EQ(*status, 0);
}

TEST_F(LinuxDesktop, SignInShowsItsFailureWhenTheBrowserDoesNotOpen)
{
    // An opener that finds no browser, as xdg-open does on a desktop without one.
    const auto bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    // The exit status 3 and the name xdg-open both return in the message the screen must show. The
    // temporary stream closes the script at once, so it can be executed later.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n";
    // A file made by ofstream has no execute permission, and without it the search through PATH
    // would pass over this script.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    auto variables = env(SIGN_IN_PROBE);
    // Putting the directory first makes this script win over an installed xdg-open, while the rest
    // of PATH keeps other tools within reach.
    variables["PATH"] = bin.string() + ":" + std::getenv("PATH");

    AppProcess app(TALLOMER_BINARY, variables, home.path() / "stderr.txt");
    // The probe may wait 300 times 100 ms for the e-mail field and as long again for the message,
    // about 60 seconds, so 90 leaves room for the app to start.
    auto reports = fake->wait_for_requests("/api/e2e/report", 1, 90s);
    ASSERT_TRUE(reports) << reports.error();
    ASSERT_EQ(reports->size(), 1u) << "the sign-in screen never reported";
    // If the probe found no e-mail field its report has no text, and the empty string fails the
    // next check.
    const std::string text = (*reports)[0]["body"].value("text", "");
    EXPECT_NE(text.find("xdg-open could not open the address (exit status 3)"), std::string::npos) << text;
    // The screen must not claim success beside the failure.
    EXPECT_EQ(text.find("We opened Tallomer in your browser"), std::string::npos) << text;
    (void)tallomer::testing::screenshot(artifacts() / ("sign-in-failure-" + variant() + ".png"));

    app.signal(SIGTERM);
    auto status = app.wait(30s);
    ASSERT_TRUE(status) << "the app did not exit after SIGTERM";
}

}
