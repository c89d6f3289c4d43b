// The real binary against the fake service with a store that is not as this
// version leaves it: launched while its data folder is read-only, and holding
// a row an older version or a damaged file wrote. In each, every good row
// reaches its session once and the session's entries cover it.

#include "app_process.h"
#include "coaching/running.h"
#include "db/activity_store.h"
#include "eventually.h"
#include "fake_service.h"
#include "page_probe.h"
#include "read_only_folder.h"
#include "wal_remnants.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <unistd.h>

// Last: it brings in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include "x_client.h"
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::eventually;
using tallomer::testing::FakeService;
using tallomer::testing::ScriptedAnswer;
using tallomer::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string entries_path(const std::string& session)
{
    return "/api/workspaces/ws_acme/time/sessions/" + session + "/entries";
}

// What the session's entries on the service add up to.
struct Coverage {
    // Sums the entries' own seconds, whereas the span runs from the earliest start to the latest
    // end. Comparing the two shows gaps: five entries of 40 s back to back give 200 and 200, and
    // without the middle one they give 160 and still 200.
    std::int64_t seconds { 0 };
    std::optional<runtime::WallTime> first;
    std::optional<runtime::WallTime> last;
    std::vector<std::string> client_ids;

    // Zero when no entry had readable times, so the checks for a minimum span fail instead of
    // reading an empty optional.
    double span() const { return first && last ? std::chrono::duration<double>(*last - *first).count() : 0.0; }
};

// Gives each test its own fake service, home folder and stored token. The tests prepare the store
// first and launch the app afterwards; the app is a local of the test body, so it ends before the
// service and the folder do.
class StoreFaults : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests can use fake without
    // checking it.
    void SetUp() override
    {
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        auto token = fake->issue_token();
        ASSERT_TRUE(token) << token.error();
        ASSERT_TRUE(tallomer::testing::store_token(*token)) << "secret-tool could not store the token";
        // The tests create the store before the app's first launch, so its folder has to exist by
        // then.
        fs::create_directories(data());
    }

    fs::path data() const { return home.path() / "data" / "com.wrenfold.tallomer"; }
    fs::path store() const { return data() / db::DATABASE_FILE_NAME; }

    // Writes the page's steps to probe.js and returns an environment that points the app at it.
    // Each call overwrites the script, so it belongs right before the launch that uses it.
    std::map<std::string, std::string> env(const std::string& steps) const
    {
        const auto script = home.path() / "probe.js";
        std::ofstream(script) << tallomer::testing::page_probe(steps);
        auto env = tallomer::testing::app_environment(*fake, home.path());
        env["TALLOMER_E2E_SCRIPT"] = script.string();
        // The tests follow the app through the messages it writes to stderr, and some of the lines
        // they wait for report normal progress, not errors.
        env["TALLOMER_LOG"] = "info";
        return env;
    }

    // The n-th report of the page (1-based), waited for.
    json report(int n) { return tallomer::testing::page_report(*fake, n); }

    // Reads the whole file again at each call, so a polling test sees what the app has written
    // since. A file that does not exist yet reads as empty text.
    std::string said() const
    {
        std::ifstream in(stderr_file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path stderr_file() const { return home.path() / "stderr.txt"; }
    // Finds the text anywhere in the output so far. Once true it stays true for the run, so it
    // tells that something happened, not that it is still so.
    bool said_line(const std::string& text) const { return said().find(text) != std::string::npos; }

    // Every row of the store, also those that do not read as entries; -1 when it cannot be read.
    std::int64_t stored_rows() const
    {
        // Uses a short-lived connection for each call. The tests poll for a count of 0, so a read
        // that fails and gives -1 only leads to another try.
        auto connection = db::open(store());
        if (!connection)
            return -1;
        // Counts in SQL because reading rows as entries would fail on, or leave out, a damaged
        // one.
        auto count = (*connection)->prepare("SELECT count(*) FROM activity_entries");
        if (!count || !count->step().value_or(false))
            return -1;
        return count->column_int64(0).value_or(-1);
    }

    // Adds up what the service holds for one session, not what the app claims to have sent. A
    // session the service does not know gives an empty Coverage. The checks are EXPECTs because
    // ASSERT cannot be used in a function that returns a value.
    Coverage coverage(const std::string& session)
    {
        Coverage covered;
        auto state = fake->state();
        EXPECT_TRUE(state) << (state ? "" : state.error());
        if (!state)
            return covered;
        for (const auto& s : (*state)["sessions"]) {
            if (s["id"] != session)
                continue;
            for (const auto& entry : s["entries"]) {
                // Counted before the times are parsed: an entry with unreadable times still adds
                // to the seconds and ids, but leaves the span alone.
                covered.seconds += entry["seconds"].get<std::int64_t>();
                covered.client_ids.push_back(entry["clientId"]);
                const auto start = coaching::running::parse_rfc3339(entry["startedAt"].get<std::string>());
                const auto end = coaching::running::parse_rfc3339(entry["endedAt"].get<std::string>());
                EXPECT_TRUE(start && end) << entry.dump();
                if (!start || !end)
                    continue;
                // Takes the minimum and maximum, so the entries may come in any order.
                covered.first = covered.first ? std::min(*covered.first, *start) : *start;
                covered.last = covered.last ? std::max(*covered.last, *end) : *end;
            }
        }
        return covered;
    }

    // Every clientId the service was sent for `session` in uploads it took.
    std::vector<std::string> sent_ids(const std::string& session)
    {
        // A vector, so that an id sent twice stays visible: callers compare its size with that of
        // a set made from it. Uploads answered with anything but 200 are left out, since sending
        // their rows again is no duplicate.
        std::vector<std::string> ids;
        auto uploads = fake->requests(entries_path(session));
        EXPECT_TRUE(uploads);
        for (const auto& upload : uploads.value_or(json::array()))
            if (upload["status"] == 200)
                for (const auto& entry : upload["body"]["entries"])
                    ids.push_back(entry["clientId"]);
        return ids;
    }

    std::unique_ptr<FakeService> fake;
    TempDir home { "tallomer-e2e-store-faults-" };
};

// A window of another application, as the user brings one to the front.
class OtherWindow {
public:
    // Sets the title, process id and class before mapping the window, so they are in place when
    // the window manager and the tracker first see it. The XClient is held by reference and has to
    // outlive this object.
    OtherWindow(const tallomer::testing::XClient& x, const char* klass, const std::string& title)
        : m_x(x)
        , m_window(XCreateSimpleWindow(x.display(), x.root(), 60, 60, 480, 320, 0, 0, 0xeeeeee))
    {
        XChangeProperty(x.display(), m_window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        // Xlib takes format 32 properties as an array of longs, even where a long has 64 bits,
        // hence the type. The pid is the test program's, so the window belongs to a process other
        // than the app.
        const unsigned long pid = static_cast<unsigned long>(::getpid());
        XChangeProperty(x.display(), m_window, x.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&pid), 1);
        // XClassHint has non-const members, but XSetClassHint only reads them, so the casts do not
        // lead to a write.
        XClassHint hint { const_cast<char*>(klass), const_cast<char*>(klass) };
        XSetClassHint(x.display(), m_window, &hint);
        XMapWindow(x.display(), m_window);
        // Waits until the server has handled the requests above; without it they could still sit
        // in the client's buffer when the test goes on.
        XSync(x.display(), False);
    }
    ~OtherWindow()
    {
        XDestroyWindow(m_x.display(), m_window);
        XSync(m_x.display(), False);
    }
    // A copy would destroy the same window a second time.
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    // Needs a running window manager, which is why the test makes sure of one first.
    bool to_front() const { return m_x.activate_managed(m_window); }

private:
    const tallomer::testing::XClient& m_x;
    Window m_window;
};

TEST_F(StoreFaults, ALaunchWhileTheDataFolderIsReadOnlySavesOnceItIsWritable)
{
    // Declared first so that it is destroyed last: the editor window's destructor still needs this
    // display connection.
    tallomer::testing::XClient x;
    ASSERT_TRUE(x.ok());
    // The tracked window is the one the window manager makes active.
    std::optional<AppProcess> window_manager;
    // A window manager that already runs is used as it is, since a display takes only one. One
    // started here lives in the optional until the test ends, after the app has gone.
    if (!x.managed()) {
        window_manager.emplace(
            "/usr/bin/openbox", std::map<std::string, std::string> {}, home.path() / "stderr-openbox.txt");
        ASSERT_TRUE(eventually([&] { return x.managed(); }, 120s)) << "openbox did not start";
    }
    {
        // Creates the store while the folder can still be written, so the launch below meets an
        // existing database and not a missing one.
        auto connection = db::init_db(data());
        ASSERT_TRUE(connection) << connection.error();
    }
    // Has to come before the read-only spell, because it changes files in the folder.
    const auto left = tallomer::testing::leave_wal_remnants(store());
    ASSERT_TRUE(left) << left.error();
    auto spell = tallomer::testing::ReadOnlySpell::begin(data());
    if (!spell)
        GTEST_SKIP() << "this test needs the right to mount: " << spell.error();

    // The two "go" steps hold the page until the test scripts an answer for /api/e2e/stop and
    // /api/e2e/sync. That lets the test decide when tracking stops and when uploading starts,
    // after it has seen the app reach the right state.
    AppProcess app(TALLOMER_BINARY,
        env(R"([{"timer":true},{"track":true},{"report":"tracking"},{"go":"stop"},{"invoke":"stop_tracking"},
            {"report":"stopped"},{"go":"sync"},
            {"invoke":"start_activity_sync","args":{"workspaceId":"ws_acme","projectId":"WEB"}},{"report":"syncing"}])"),
        stderr_file());
    const auto tracking = report(1);
    ASSERT_EQ(tracking.value("step", ""), "tracking") << tracking.dump() << said();
    const std::string session = tracking["sessionId"];

    // The user moves to another window: the interval before it cannot be saved.
    const OtherWindow editor(x, "gedit", "notes.txt - gedit");
    // Leaving the first window closes its interval, which makes the tracker try to save while the
    // folder is read-only.
    ASSERT_TRUE(editor.to_front());
    ASSERT_TRUE(eventually(
        [&] { return said_line("Tracker: failed to insert entry: attempt to write a readonly database"); }, 120s))
        << said();

    // The folder takes writes again: what was held is saved within a few ticks.
    ASSERT_TRUE(spell->writable());
    // Kept in a variable and checked further down, so that a failure here still lets the session
    // finish and its figures be printed.
    const bool healed = eventually([&] { return said_line("Tracker: entries are saved again"); }, 120s);
    ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "GET", .path = "/api/e2e/stop", .status = 200 }));
    const auto stopped = report(2);
    ASSERT_EQ(stopped.value("step", ""), "stopped") << stopped.dump();
    // The upload starts once the tracking task has saved its last interval.
    ASSERT_TRUE(eventually([&] { return said_line("Tracker: stopped"); }, 120s)) << said();
    // The upload loop is let go last, so it finds the complete session in the store.
    ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "GET", .path = "/api/e2e/sync", .status = 200 }));
    ASSERT_EQ(report(3).value("step", ""), "syncing");

    const auto first_upload = fake->wait_for_requests(entries_path(session), 1, 120s);
    EXPECT_TRUE(first_upload && !first_upload->empty()) << "nothing was uploaded; the app said:\n" << said();
    // Rows leave the store once they are uploaded, so an empty store means the service's state
    // read next is final.
    const bool emptied = eventually([&] { return stored_rows() == 0; }, 120s);
    const auto covered = coverage(session);
    // The page reports its times in milliseconds. For a session of 30 s in 3 entries, the check on
    // the seconds below accepts 26 or more: 30, less 1 of slack, less 1 for each entry.
    const double session_seconds = (stopped["at"].get<double>() - tracking["at"].get<double>()) / 1000.0;
    std::cout << "[ figures  ] session " << session_seconds << " s, entries cover " << covered.seconds
              << " s over a span of " << covered.span() << " s in " << covered.client_ids.size() << " entries\n";
    EXPECT_TRUE(healed) << "saves never resumed; the app said:\n" << said();
    EXPECT_TRUE(emptied) << "the store still holds rows; the app said:\n" << said();
    const auto sent = sent_ids(session);
    // The set drops repeats, so the sizes are equal only when no id was sent twice.
    EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size()) << "a row was sent twice";
    EXPECT_GE(covered.client_ids.size(), 2u) << "the interval before the spell and the editor's";
    // Each entry drops the fraction of its last second.
    EXPECT_GE(
        static_cast<double>(covered.seconds), session_seconds - 1.0 - static_cast<double>(covered.client_ids.size()))
        << said();
    // The fractions dropped inside the session do not shorten the span, which depends on its two
    // ends alone, so a fixed margin will do here.
    EXPECT_GE(covered.span(), session_seconds - 2.0);

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(60s), std::optional<int>(0));
}

TEST_F(StoreFaults, OneDamagedRowHoldsBackNoneOfTheRowsBehindIt)
{
    // A session of 200 s on the service, tracked by an earlier run in five rows.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Starts on a whole second, so that the five rows of 40 s below fill exactly 200 s and the
    // last one ends at now.
    const runtime::WallTime began = now - 200s;
    auto timer = fake->control("POST", "/timer/start",
        json { { "workspaceId", "ws_acme" }, { "userId", "usr_demo" }, { "projectCode", "WEB" },
            { "taskCode", "WEB-14" }, { "sectionId", "sec_web14_design" },
            { "startedAt", runtime::to_rfc3339(began) } });
    ASSERT_TRUE(timer) << timer.error();
    const std::string session = (*timer)["session"]["id"];
    // Ends the session on the service itself, so it is already closed when the app uploads its
    // rows, as after an earlier run.
    auto ended = fake->stop_timer_elsewhere("ws_acme");
    ASSERT_TRUE(ended) << ended.error();
    // The end comes from the service's answer; it falls slightly after now, by the time these
    // calls took.
    const auto session_end = coaching::running::parse_rfc3339((*ended)["endedAt"].get<std::string>());
    ASSERT_TRUE(session_end);

    std::set<std::string> good;
    {
        auto connection = db::init_db(data());
        ASSERT_TRUE(connection) << connection.error();
        for (int n = 0; n < 5; ++n) {
            db::ActivityEntry row;
            // Eleven zeros and one digit complete the UUID's last group of twelve, so n has to
            // stay below 10.
            row.id = "0c5e1b7a-2d4f-4a6b-9c8d-00000000000" + std::to_string(n);
            row.session_id = session;
            row.task_id = "WEB-14";
            row.app_name = "Code";
            row.window_title = "main.rs - tallomer";
            // Each row starts where the one before it ends: n = 1 covers 40 s to 80 s, n = 4
            // covers 160 s to 200 s.
            row.started_at = runtime::to_rfc3339(began + n * 40s);
            row.ended_at = runtime::to_rfc3339(began + (n + 1) * 40s);
            row.duration = 40;
            row.metadata_json = R"({"exe_path":"/usr/bin/code","workspace_id":"ws_acme"})";
            row.created_at = row.started_at;
            ASSERT_TRUE(db::insert_entry(**connection, row));
            // Only the five readable rows go into this set. The damaged one is added below in
            // plain SQL, as ActivityEntry has a number for the duration and SQLite keeps text that
            // is no number as text, even in an integer column.
            good.insert(row.id);
        }
        // Ahead of them all, a row whose duration is stored as text.
        ASSERT_TRUE((*connection)
                        ->execute_batch("INSERT INTO activity_entries (id, session_id, task_id, app_name, started_at, "
                                        "ended_at, duration, created_at) VALUES ('damaged', '"
                            + session
                            + "', 'WEB-14', 'Code', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:30+00:00', "
                              "'thirty', '2026-01-01T00:00:00+00:00')"));
    }

    // No tracking is started in this run, so the six rows above are all there is to send or drop.
    AppProcess app(TALLOMER_BINARY,
        env(R"([{"invoke":"start_activity_sync","args":{"workspaceId":"ws_acme","projectId":"WEB"}},
            {"report":"syncing"}])"),
        stderr_file());
    ASSERT_EQ(report(1).value("step", ""), "syncing");
    // The damaged row counts too: the store gets to 0 only if that row is removed as well as the
    // five good ones.
    const bool emptied = eventually([&] { return stored_rows() == 0; }, 120s);
    const auto covered = coverage(session);
    const double session_seconds = std::chrono::duration<double>(*session_end - began).count();
    std::cout << "[ figures  ] session " << session_seconds << " s, entries cover " << covered.seconds << " s in "
              << covered.client_ids.size() << " entries\n";
    EXPECT_TRUE(emptied) << stored_rows() << " rows stay; the app said:\n" << said();
    const auto sent = sent_ids(session);
    // Equality works both ways: a good row left behind fails it, and so does the damaged row being
    // sent.
    EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()), good);
    // The set above hides repeats; six ids sent for five rows would pass there and fail here.
    EXPECT_EQ(sent.size(), good.size()) << "each good row once";
    // Exact, because the rows hold whole seconds: 5 times 40. The 30 s between the damaged row's
    // times must not appear.
    EXPECT_EQ(covered.seconds, 200);
    // The rows end at now and the session a moment later; 2 s leaves room for that difference.
    EXPECT_LE(session_seconds - covered.span(), 2.0);
    // The count of 1 shows that just the damaged row was given up, and that the app said so.
    EXPECT_TRUE(said_line("Activity sync: dropping 1 entries that cannot be read: ")) << said();

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(60s), std::optional<int>(0));
}

}
