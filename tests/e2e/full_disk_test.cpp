// The real binary tracking while its data folder's disk is full for a minute:
// the intervals that could not be saved then are held and saved once there is
// room again, so the service ends up with entries that cover the session.

#include "app_process.h"
#include "coaching/running.h"
#include "db/activity_store.h"
#include "eventually.h"
#include "fake_service.h"
#include "small_disk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

// Last: it brings in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include "x_client.h"

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::ScriptedAnswer;
using tallomer::testing::SmallDisk;
using tallomer::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Starts a timer on the service and tracks it, reports when tracking began,
// waits until the test lets GET /api/e2e/stop answer 200, stops tracking,
// starts the upload loop and reports when tracking stopped.
constexpr const char* PROBE = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  const report = (body) => ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body }).catch(() => {});
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  window.addEventListener('load', async () => {
    try {
      const started = await ipc.invoke('api_request', {
        method: 'POST',
        path: '/workspaces/ws_acme/time/timer/start',
        body: { projectCode: 'WEB', taskCode: 'WEB-14', sectionId: 'sec_web14_design' },
      });
      const sessionId = JSON.parse(started.body).data.id;
      await ipc.invoke('start_session_tracking', { workspaceId: 'ws_acme', sessionId });
      await ipc.invoke('start_tracking', { sessionId, taskId: 'WEB-14', workspaceId: 'ws_acme' });
      await report({ step: 'tracking', sessionId, at: Date.now() });
      while ((await ipc.invoke('api_request', { method: 'GET', path: '/e2e/stop' })).status !== 200) await pause(200);
      await ipc.invoke('stop_tracking');
      const stoppedAt = Date.now();
      await ipc.invoke('start_activity_sync', { workspaceId: 'ws_acme', projectId: 'WEB' });
      await report({ step: 'stopped', at: stoppedAt });
    } catch (e) {
      await report({ error: String(e) });
    }
  });
})();
)JS";

// The spell: tracking runs this long before the disk fills, stays full this
// long (the 120 s checkpoint of the first interval falls inside it), then runs
// on with room again.
constexpr auto BEFORE_THE_SPELL = 90s;
constexpr auto SPELL = 60s;
constexpr auto AFTER_THE_SPELL = 30s;

class FullDisk : public testing::Test {
protected:
    void SetUp() override
    {
        // The tracked window is the one the window manager makes active.
        if (tallomer::testing::XClient x; !x.ok() || !x.managed())
            GTEST_SKIP() << "this test needs a window manager (the --wm session)";
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        auto token = fake->issue_token();
        ASSERT_TRUE(token) << token.error();
        ASSERT_TRUE(tallomer::testing::store_token(*token)) << "secret-tool could not store the token";
        auto mounted = SmallDisk::mount(data(), 4 << 20);
        if (!mounted)
            GTEST_SKIP() << "this test needs the right to mount: " << mounted.error();
        disk.emplace(std::move(*mounted));
    }

    fs::path data() const { return home.path() / "data" / "com.wrenfold.tallomer"; }

    std::map<std::string, std::string> env() const
    {
        const auto script = home.path() / "probe.js";
        std::ofstream(script) << PROBE;
        auto env = tallomer::testing::app_environment(*fake, home.path());
        env["TALLOMER_E2E_SCRIPT"] = script.string();
        return env;
    }

    json report(int n)
    {
        auto reports = fake->wait_for_requests("/api/e2e/report", n, 60s);
        EXPECT_TRUE(reports) << (reports ? "" : reports.error());
        if (!reports || static_cast<int>(reports->size()) < n)
            return json::object();
        return (*reports)[n - 1]["body"];
    }

    std::size_t stored_rows()
    {
        auto connection = db::open(data() / "hourlooms.db");
        if (!connection)
            return 0;
        return db::fetch_unsent(**connection, 1000).value_or(std::vector<db::ActivityEntry> {}).size();
    }

    std::string stderr_text() const
    {
        return tallomer::testing::run_command("tail -40 '" + (home.path() / "stderr.txt").string() + "'");
    }

    std::unique_ptr<FakeService> fake;
    TempDir home { "tallomer-e2e-full-disk-" };
    // Declared after `home`: unmounted before the folder is removed.
    std::optional<SmallDisk> disk;
};

TEST_F(FullDisk, AMinuteOfAFullDiskWhileTrackingLeavesEntriesThatCoverTheSession)
{
    auto environment = env();
    environment["TALLOMER_LOG"] = "info";
    AppProcess app(TALLOMER_BINARY, environment, home.path() / "stderr.txt");
    const auto tracking = report(1);
    ASSERT_EQ(tracking.value("step", ""), "tracking") << tracking.dump();
    const std::string session = tracking["sessionId"];

    // The session runs as a user's would; the test only marks the spell.
    std::this_thread::sleep_for(BEFORE_THE_SPELL);
    ASSERT_TRUE(disk->fill());
    std::this_thread::sleep_for(SPELL);
    ASSERT_TRUE(disk->free());
    std::this_thread::sleep_for(AFTER_THE_SPELL);
    ASSERT_TRUE(fake->script(ScriptedAnswer { .method = "GET", .path = "/api/e2e/stop", .status = 200 }));
    const auto stopped = report(2);
    ASSERT_EQ(stopped.value("step", ""), "stopped") << stopped.dump();

    // Everything saved has gone up once the store is empty.
    const auto path = "/api/workspaces/ws_acme/time/sessions/" + session + "/entries";
    const auto first_upload = fake->wait_for_requests(path, 1, 60s);
    ASSERT_TRUE(first_upload && !first_upload->empty()) << "nothing was uploaded; the app said:\n" << stderr_text();
    ASSERT_TRUE(tallomer::testing::eventually([&] { return stored_rows() == 0; }, 60s)) << stderr_text();
    auto uploads = fake->requests(path);
    ASSERT_TRUE(uploads);
    std::int64_t covered = 0;
    std::optional<runtime::WallTime> first;
    std::optional<runtime::WallTime> last;
    for (const auto& upload : *uploads) {
        if (upload["status"] != 200)
            continue;
        for (const auto& entry : upload["body"]["entries"]) {
            covered += entry["seconds"].get<std::int64_t>();
            const auto start = coaching::running::parse_rfc3339(entry["startedAt"].get<std::string>());
            const auto end = coaching::running::parse_rfc3339(entry["endedAt"].get<std::string>());
            ASSERT_TRUE(start && end);
            first = first ? std::min(*first, *start) : *start;
            last = last ? std::max(*last, *end) : *end;
        }
    }
    const double session_seconds = (stopped["at"].get<double>() - tracking["at"].get<double>()) / 1000.0;
    const auto span = first && last ? std::chrono::duration_cast<std::chrono::seconds>(*last - *first).count() : 0;
    // The spell did reach a save: an interval ended while the disk was full.
    const auto said = tallomer::testing::run_command("cat '" + (home.path() / "stderr.txt").string() + "'");
    EXPECT_NE(said.find("Tracker: failed to checkpoint entry: database or disk is full"), std::string::npos)
        << stderr_text();
    std::cout << "[ figures  ] session " << session_seconds << " s, entries cover " << covered << " s over a span of "
              << span << " s\n";
    // Each entry drops the fraction of its last second, and the first window
    // is taken just after the page heard that tracking started.
    EXPECT_GE(static_cast<double>(covered), session_seconds - 5.0) << stderr_text();
    EXPECT_GE(static_cast<double>(span), session_seconds - 5.0);

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), std::optional<int>(0));
}

}
